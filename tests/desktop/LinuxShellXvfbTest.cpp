// The real `nerix` program on a virtual X display: its window, its page and the bridge, close
// and a second launch. Saves a screenshot of the window as a build artefact.
#include <cairo.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/XvfbSession.hpp"
#include "support/TempDirectory.hpp"

// Xlib's macros (None, Success, …) clash with GoogleTest's names: it comes last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {

using namespace std::chrono_literals;

using nerix::testing::Child;

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};

// Xvfb with the test's connection to it.
class VirtualDisplay {
 public:
  VirtualDisplay() : display_(XOpenDisplay(server_.name().c_str())) {
    if (!display_) throw std::runtime_error("cannot open " + server_.name());
  }

  const std::string& name() const { return server_.name(); }
  Display* get() const { return display_.get(); }

 private:
  nerix::testing::VirtualDisplay server_;
  std::unique_ptr<Display, DisplayCloser> display_;
};

std::string windowTitle(Display* display, Window window) {
  const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count,
                         &after, &data) == Success &&
      data) {
    title.assign(reinterpret_cast<char*>(data), count);
  }
  if (data) XFree(data);
  return title;
}

XWindowAttributes attributes(Display* display, Window window) {
  XWindowAttributes result{};
  XGetWindowAttributes(display, window, &result);
  return result;
}

// The shown top-level window titled `title` (without a window manager they are the root's
// children; GTK's own helper windows are never mapped).
std::optional<Window> findWindow(Display* display, const std::string& title) {
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  std::optional<Window> found;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count && !found; ++i) {
      if (windowTitle(display, children[i]) == title &&
          attributes(display, children[i]).map_state == IsViewable) {
        found = children[i];
      }
    }
  }
  if (children) XFree(children);
  return found;
}

// The window's pixels as a cairo surface.
std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> capture(Display* display,
                                                                     Window window) {
  const auto attrs = attributes(display, window);
  std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> surface(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, attrs.width, attrs.height),
      &cairo_surface_destroy);
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attrs.width),
                            static_cast<unsigned>(attrs.height), AllPlanes, ZPixmap);
  if (!image) return surface;
  cairo_surface_flush(surface.get());
  auto* pixels = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  for (int y = 0; y < attrs.height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(pixels + y * stride);
    for (int x = 0; x < attrs.width; ++x) row[x] = XGetPixel(image, x, y) & 0xFFFFFF;
  }
  cairo_surface_mark_dirty(surface.get());
  XDestroyImage(image);
  return surface;
}

std::uint32_t pixelAt(cairo_surface_t* surface, int x, int y) {
  const auto* row =
      cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
  return reinterpret_cast<const std::uint32_t*>(row)[x] & 0xFFFFFF;
}

// Whether any pixel of the rows [top, bottom) differs from `colour`.
bool rowsDifferFrom(cairo_surface_t* surface, int top, int bottom, std::uint32_t colour) {
  for (int y = top; y < bottom; ++y) {
    for (int x = 0; x < cairo_image_surface_get_width(surface); ++x) {
      if (pixelAt(surface, x, y) != colour) return true;
    }
  }
  return false;
}

// Asks the window to close, as a window manager does for Alt+F4 or the close button.
void requestClose(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

// Waits for `condition`, checking whenever the display reports something or 50 ms passed.
template <typename Condition>
bool waitFor(Display* display, Condition condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    pollfd entry{ConnectionNumber(display), POLLIN, 0};
    ::poll(&entry, 1, 50);
    while (XPending(display)) {
      XEvent ignored;
      XNextEvent(display, &ignored);
    }
  }
  return true;
}

// The window's top-left corner on the screen.
std::pair<int, int> position(Display* display, Window window) {
  int x = 0;
  int y = 0;
  Window child = 0;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
  return {x, y};
}

TEST(LinuxShellOnXvfb, OpensTheWindowLoadsThePageHidesOnCloseAndComesBackOnASecondLaunch) {
  ASSERT_TRUE(std::filesystem::exists("/usr/bin/Xvfb")) << "scripts/setup installs xvfb";
  VirtualDisplay display;
  nerix::testing::TempDirectory runtime;
  std::filesystem::permissions(runtime.path(), std::filesystem::perms::owner_all);
  const std::vector<std::string> environment{
      "DISPLAY=" + display.name(), "XDG_RUNTIME_DIR=" + runtime.path().string(),
      // The client core inside keeps its data in the test's directory.
      "XDG_DATA_HOME=" + (runtime.path() / "data").string(), "NERIX_SHELL_TRACE=1",
      "NO_AT_BRIDGE=1", "GDK_BACKEND=x11"};
  Child first({NERIX_PROGRAM}, environment);

  // The embedded page loads, follows the client core's views through the bridge and asks the
  // core for all of them.
  const auto call = first.waitForLine("nerix: command client_action ", 60s);
  ASSERT_TRUE(call) << "the page never sent an action to the client core";
  EXPECT_EQ(*call, R"(nerix: command client_action ok {"ok":true})");

  std::optional<Window> window;
  ASSERT_TRUE(waitFor(
      display.get(), [&] { return (window = findWindow(display.get(), "Nerix")).has_value(); },
      10s));
  const auto shown = attributes(display.get(), *window);
  EXPECT_EQ(shown.width, 1280);
  EXPECT_EQ(shown.height, 800);
  EXPECT_EQ(shown.map_state, IsViewable);

  // The page has drawn its title bar (its colour at the top) over the screen of the core's
  // state: no instance answers here, so the connection problem with its "Try again" button
  // (the rows below the text). The theme follows the system's: either palette.
  struct Palette {
    std::uint32_t titlebar;
    std::uint32_t screen;
  };
  const Palette palettes[] = {{0xe9ebed, 0xf4f5f6}, {0x17191c, 0x202326}};
  ASSERT_TRUE(waitFor(
      display.get(),
      [&] {
        auto shot = capture(display.get(), *window);
        return std::any_of(std::begin(palettes), std::end(palettes), [&](const Palette& palette) {
          return pixelAt(shot.get(), 200, 10) == palette.titlebar &&
                 pixelAt(shot.get(), 200, 400) == palette.screen &&
                 rowsDifferFrom(shot.get(), 460, 500, palette.screen);
        });
      },
      20s));
  std::filesystem::create_directories(NERIX_ARTIFACT_DIR);
  const auto screenshot = std::filesystem::path(NERIX_ARTIFACT_DIR) / "nerix-window.png";
  auto shot = capture(display.get(), *window);
  ASSERT_EQ(cairo_surface_write_to_png(shot.get(), screenshot.c_str()), CAIRO_STATUS_SUCCESS);

  // Pressing on the title bar and moving the pointer drags the window; the buttons do not.
  const auto [left, top] = position(display.get(), *window);
  XTestFakeMotionEvent(display.get(), -1, left + 400, top + 12, CurrentTime);
  XTestFakeButtonEvent(display.get(), 1, True, CurrentTime);
  XFlush(display.get());
  int step = 0;
  const bool dragged = waitFor(
      display.get(),
      [&] {
        // The drag starts once the page has reported the press; keep moving until it follows.
        ++step;
        XTestFakeMotionEvent(display.get(), -1, left + 400 + step, top + 12 + step, CurrentTime);
        XFlush(display.get());
        return position(display.get(), *window).first > left;
      },
      10s);
  XTestFakeButtonEvent(display.get(), 1, False, CurrentTime);
  XFlush(display.get());
  EXPECT_TRUE(dragged) << "the window did not follow a drag of its title bar";

  // A close request hides the window; the process keeps running.
  requestClose(display.get(), *window);
  ASSERT_TRUE(first.waitForLine("nerix: window hidden", 10s));
  EXPECT_TRUE(waitFor(
      display.get(), [&] { return attributes(display.get(), *window).map_state == IsUnmapped; },
      10s));
  EXPECT_TRUE(first.running());

  // A second launch ends at once with 0 and brings the same window back.
  Child second({NERIX_PROGRAM, "nerix://invite/abc"}, environment);
  EXPECT_TRUE(second.waitForLine("nerix: handed over to the running instance", 20s));
  EXPECT_EQ(second.wait(), 0);
  ASSERT_TRUE(first.waitForLine("nerix: window shown", 10s));
  EXPECT_TRUE(waitFor(
      display.get(), [&] { return attributes(display.get(), *window).map_state == IsViewable; },
      10s));
  EXPECT_EQ(findWindow(display.get(), "Nerix"), window);  // the same window, not a new one
  EXPECT_TRUE(first.running());

  // The title bar's controls reach the shell through the bridge: a double click on the bar
  // toggles maximise, "Minimize window" minimises, "Close window" hides the window.
  auto click = [&](int x, int y, int times) {
    const auto [windowLeft, windowTop] = position(display.get(), *window);
    XTestFakeMotionEvent(display.get(), -1, windowLeft + x, windowTop + y, CurrentTime);
    for (int i = 0; i < times; ++i) {
      XTestFakeButtonEvent(display.get(), 1, True, CurrentTime);
      XTestFakeButtonEvent(display.get(), 1, False, CurrentTime);
    }
    XFlush(display.get());
  };
  click(640, 16, 2);
  EXPECT_TRUE(first.waitForLine("nerix: command window_toggle_maximize ok null", 10s));
  click(1280 - 115, 16, 1);
  EXPECT_TRUE(first.waitForLine("nerix: command window_minimize ok null", 10s));
  click(1280 - 23, 16, 1);
  EXPECT_TRUE(first.waitForLine("nerix: command window_close ok null", 10s));
  EXPECT_TRUE(waitFor(
      display.get(), [&] { return attributes(display.get(), *window).map_state == IsUnmapped; },
      10s));
  EXPECT_TRUE(first.running());
}

}  // namespace
