/*
 * Implements the Linux desktop platform over GTK, WebKitGTK, an app indicator and libnotify.
 * GtkMainLoop lets any thread post work that runs on the GTK thread in posting order, and turns an
 * exception thrown by that work into an end of the loop, which run() then rethrows. LinuxWindow
 * registers the local origin's scheme with WebKit and serves its assets through the setup's
 * callback. It injects the page and isolated-world bridge scripts and relays bridge messages to
 * the setup's call handler, keeping each reply alive until it is answered. LinuxTray writes the
 * tray icon into a private runtime directory and maps menu activations to item ids. LinuxPlatform
 * initialises GTK first, holds at most one window and one tray, and initialises libnotify only on
 * the first notification.
 */
#include "LinuxPlatform.hpp"

#include <glib-unix.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <libnotify/notify.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "BridgeScripts.hpp"

namespace nerix::desktop {
namespace {

// GObject signal handlers of any signature (GCallback is the generic function type).
template <typename Function>
GCallback signal(Function* function) {
  // g_signal_connect takes the generic GCallback type, and GObject calls it with the signal's own
  // argument list. Each handler's signature must therefore match its signal, and the compiler
  // cannot check that through this cast.
  return reinterpret_cast<GCallback>(function);
}

// Owns a GError.
struct ErrorDeleter {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorDeleter>;

// Owns a reference to a GObject.
struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using ObjectPtr = std::unique_ptr<T, ObjectUnref>;

// Takes ownership of `raw` and frees it once its message is copied. When `raw` is null, the
// fallback text `what` becomes the message.
std::runtime_error gError(GError* raw, const std::string& what) {
  const ErrorPtr error(raw);
  return std::runtime_error(error ? std::string(error->message) : what);
}

}  // namespace

// May be called from any thread; the mutex guards both the queue and `scheduled_`. The exchange
// returns the old flag, so only the first post after the queue drained adds an idle source. Three
// posts made before the loop runs add one source, which runs all three in order.
void GtkMainLoop::post(std::function<void()> work) {
  bool schedule = false;
  {
    const std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
    schedule = !std::exchange(scheduled_, true);
  }
  // One idle source drains the queue, so that work runs in posting order.
  if (schedule) g_idle_add(&GtkMainLoop::dispatch, this);
}

// Runs on the GTK thread as the idle callback. It takes one item at a time under the lock and runs
// it unlocked, so work may post more work, which lands in this same drain because `scheduled_`
// stays true. `scheduled_` is cleared under the same lock that post() checks, so no posted item is
// left without a source.
int GtkMainLoop::dispatch(void* self) {
  auto& loop = *static_cast<GtkMainLoop*>(self);
  for (;;) {
    std::function<void()> work;
    {
      const std::lock_guard lock(loop.mutex_);
      if (loop.queue_.empty()) {
        loop.scheduled_ = false;
        return G_SOURCE_REMOVE;
      }
      work = std::move(loop.queue_.front());
      loop.queue_.pop_front();
    }
    try {
      work();
    } catch (...) {
      // No exception may cross GLib's C frames: end the loop and report it from run().
      if (!loop.failure_) loop.failure_ = std::current_exception();
      if (gtk_main_level() > 0) gtk_main_quit();
    }
  }
}

// Blocks until quit() or a failed work item ends the loop. A stored failure takes precedence over
// the exit code.
int GtkMainLoop::run() {
  gtk_main();
  if (failure_) std::rethrow_exception(failure_);
  return exitCode_;
}

// Outside gtk_main this only records the code, which a later run() returns.
void GtkMainLoop::quit(int code) {
  exitCode_ = code;
  if (gtk_main_level() > 0) gtk_main_quit();
}

// The main window: a GtkWindow holding the web view on the shell's local origin.
class LinuxWindow : public ShellWindow {
 public:
  // Order matters here. The scheme and the content manager, with its scripts and handler, must
  // exist before the web view, because the view receives the content manager at construction.
  // Registering the scheme as secure and CORS-enabled lets the local page count as a secure origin
  // and take part in cross-origin requests.
  explicit LinuxWindow(WindowSetup setup) : setup_(std::move(setup)) {
    WebKitWebContext* context = webkit_web_context_get_default();
    const auto scheme = setup_.localOrigin.substr(0, setup_.localOrigin.find(':'));
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), &LinuxWindow::serve, this,
                                           nullptr);
    auto* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

    content_.reset(webkit_user_content_manager_new());
    const auto page = pageBridgeScript(setup_.osFacts);
    // Both scripts run in the top frame only, at document start, so the page world holds
    // `__SHELL_INTERNALS__` before any page script runs.
    auto* pageScript =
        webkit_user_script_new(page.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_.get(), pageScript);
    webkit_user_script_unref(pageScript);
    const auto isolated = isolatedBridgeScript();
    auto* isolatedScript = webkit_user_script_new_for_world(
        isolated.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_.get(), isolatedScript);
    webkit_user_script_unref(isolatedScript);
    // The handler is registered in the isolated world only, so page-world scripts cannot post to
    // it directly. The signal is connected before registration so that no message arrives
    // unhandled.
    g_signal_connect(content_.get(),
                     (std::string("script-message-with-reply-received::") + kBridgeHandler).c_str(),
                     signal(&LinuxWindow::onMessage), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        content_.get(), kBridgeHandler, kBridgeWorld);

    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    const auto& settings = setup_.settings;
    gtk_window_set_title(window_, settings.title.c_str());
    gtk_window_set_default_size(window_, settings.width, settings.height);
    // Only the minimum size is hinted; the zeroed remaining fields are ignored because of
    // GDK_HINT_MIN_SIZE.
    GdkGeometry geometry{};
    geometry.min_width = settings.minWidth;
    geometry.min_height = settings.minHeight;
    gtk_window_set_geometry_hints(window_, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    if (settings.centered) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
    gtk_window_set_decorated(window_, settings.decorations);
    gtk_window_set_resizable(window_, settings.resizable);
    gtk_window_set_role(window_, settings.label.c_str());

    // Created through g_object_new because the content manager is a construct-time property of the
    // view.
    view_ = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content_.get(), nullptr));
    auto* viewSettings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(viewSettings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(viewSettings, FALSE);
    // One local page that keeps no data of its own (the core holds it all) and plays no media:
    // what a browser needs for the web costs memory here and is switched off.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_settings_set_enable_page_cache(viewSettings, FALSE);
    webkit_settings_set_enable_html5_database(viewSettings, FALSE);
    webkit_settings_set_enable_html5_local_storage(viewSettings, FALSE);
    webkit_settings_set_enable_webgl(viewSettings, FALSE);
    webkit_settings_set_enable_webaudio(viewSettings, FALSE);
    webkit_settings_set_enable_mediasource(viewSettings, FALSE);
    webkit_settings_set_enable_encrypted_media(viewSettings, FALSE);
    webkit_settings_set_enable_media_stream(viewSettings, FALSE);
    webkit_settings_set_enable_webrtc(viewSettings, FALSE);
    webkit_settings_set_enable_site_specific_quirks(viewSettings, FALSE);
    // Diagnostics: the page's console on standard output while the shell traces.
    if (g_getenv("NERIX_SHELL_TRACE")) {
      webkit_settings_set_enable_write_console_messages_to_stdout(viewSettings, TRUE);
    }
    // The view fills the window as its only child.
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

    g_signal_connect(window_, "delete-event", signal(&LinuxWindow::onDelete), this);
    g_signal_connect(window_, "configure-event", signal(&LinuxWindow::onConfigure), this);
    g_signal_connect(window_, "window-state-event", signal(&LinuxWindow::onState), this);
    g_signal_connect(view_, "load-changed", signal(&LinuxWindow::onLoadChanged), this);
    // The shell never opens a second window: target="_blank" navigations open nothing here.
    g_signal_connect(view_, "create", signal(&LinuxWindow::onCreate), this);

    // The load starts before the window is shown. The window is only raised and focused when the
    // settings ask for it.
    webkit_web_view_load_uri(view_, setup_.url.c_str());
    gtk_widget_show_all(GTK_WIDGET(window_));
    if (settings.focused) gtk_window_present(window_);
  }

  // Destroying the toplevel also destroys the web view it contains.
  ~LinuxWindow() override {
    if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
  }

  const std::string& label() const override { return setup_.settings.label; }
  WebKitWebView* webView() const { return view_; }
  void show() override { gtk_widget_show(GTK_WIDGET(window_)); }
  void unminimize() override { gtk_window_deiconify(window_); }
  void focus() override { gtk_window_present(window_); }
  void hide() override { gtk_widget_hide(GTK_WIDGET(window_)); }
  void minimize() override { gtk_window_iconify(window_); }
  void maximize() override { gtk_window_maximize(window_); }
  void unmaximize() override { gtk_window_unmaximize(window_); }
  bool isMaximized() override { return gtk_window_is_maximized(window_); }
  // Read from the flag that onState keeps, not queried from GTK.
  bool isMinimized() override { return minimized_; }
  bool isVisible() override { return gtk_widget_get_visible(GTK_WIDGET(window_)); }
  bool isFocused() override { return gtk_window_is_active(window_); }
  std::string title() override { return gtk_window_get_title(window_); }
  void setRules(WindowRules rules) override { rules_ = std::move(rules); }

  // Fire-and-forget: no completion callback is given, so the result and errors are ignored. The
  // `&&` guard makes the call do nothing when the bridge object is absent. Handler 7 with {"a":1}
  // produces `window.__SHELL_INTERNALS__ && window.__SHELL_INTERNALS__.__deliver(7, {"a":1});`.
  void deliverToPage(std::uint64_t handlerId, const boost::json::object& message) override {
    const auto script = "window.__SHELL_INTERNALS__ && window.__SHELL_INTERNALS__.__deliver(" +
                        std::to_string(handlerId) + ", " + boost::json::serialize(message) + ");";
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  }

 private:
  // Called by WebKit for each request on the local scheme. A missing or empty path is served as
  // "/". When serveAsset throws, the request finishes with a GIO error carrying the exception's
  // text.
  static void serve(WebKitURISchemeRequest* request, gpointer self) {
    auto& window = *static_cast<LinuxWindow*>(self);
    const char* path = webkit_uri_scheme_request_get_path(request);
    ServedAsset asset;
    try {
      asset = window.setup_.serveAsset(path && *path ? path : "/");
    } catch (const std::exception& error) {
      GError* failure = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, error.what());
      webkit_uri_scheme_request_finish_error(request, failure);
      g_error_free(failure);
      return;
    }
    // The stream keeps its own reference to the bytes, so dropping ours right away is fine. The
    // stream and response references held here are released when the function returns.
    auto* bytes = g_bytes_new(asset.body.data(), asset.body.size());
    const ObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    const ObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(asset.body.size())));
    // The null reason phrase leaves the status text to WebKit.
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(asset.status),
                                          nullptr);
    auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", asset.contentType.c_str());
    if (!asset.contentSecurityPolicy.empty()) {
      soup_message_headers_append(headers, "Content-Security-Policy",
                                  asset.contentSecurityPolicy.c_str());
    }
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
    // WebKit takes the bare media type here (the header keeps the encoding).
    const auto mediaType = asset.contentType.substr(0, asset.contentType.find(';'));
    webkit_uri_scheme_response_set_content_type(response.get(), mediaType.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response.get());
  }

  // Runs on the GTK thread for each message from the isolated world. The message is a JSON string,
  // either {"internal": …} or {"command": string, "url": string, "args": optional JSON text}.
  // Every path calls `answer`, which returns {"ok","value"} serialised as a JS string and releases
  // the reply it holds.
  static void onMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                        gpointer self) {
    auto& window = *static_cast<LinuxWindow*>(self);
    // Answers may come later (from the task pool, through the loop): keep the reply and the
    // page's script context until then.
    webkit_script_message_reply_ref(reply);
    std::shared_ptr<JSCContext> context(
        static_cast<JSCContext*>(g_object_ref(jsc_value_get_context(value))), ObjectUnref());
    auto answer = [reply, context](CallResult result) {
      boost::json::object body{{"ok", result.ok}, {"value", std::move(result.value)}};
      const auto text = boost::json::serialize(body);
      const ObjectPtr<JSCValue> string(jsc_value_new_string(context.get(), text.c_str()));
      webkit_script_message_reply_return_value(reply, string.get());
      webkit_script_message_reply_unref(reply);
    };
    // A null conversion becomes empty text, which fails to parse and is rejected as malformed.
    char* raw = jsc_value_to_string(value);
    const std::string text = raw ? raw : "";
    g_free(raw);
    boost::system::error_code error;
    const auto parsed = boost::json::parse(text, error);
    if (error || !parsed.is_object()) {
      answer(CallResult::rejected("invalid arguments: malformed bridge message"));
      return;
    }
    const auto& message = parsed.as_object();
    // Any "internal" message is answered as fulfilled, but only "drag" does anything.
    if (const auto* internal = message.if_contains("internal")) {
      if (*internal == "drag") window.beginMoveDrag();
      answer(CallResult::fulfilled(nullptr));
      return;
    }
    const auto* command = message.if_contains("command");
    const auto* args = message.if_contains("args");
    const auto* url = message.if_contains("url");
    // Both command and url must be strings. Args are optional: a string must decode to a JSON
    // object, and args of any other type are ignored, leaving the call's default args.
    if (!command || !command->is_string() || !url || !url->is_string()) {
      answer(CallResult::rejected("invalid arguments: malformed bridge message"));
      return;
    }
    BridgeCall call;
    call.command = std::string(command->as_string());
    if (args && args->is_string()) {
      const auto decoded = boost::json::parse(args->as_string(), error);
      if (error || !decoded.is_object()) {
        answer(CallResult::rejected("invalid arguments: the arguments must be an object"));
        return;
      }
      call.args = decoded.as_object();
    }
    call.caller = CallerContext{window.label(), std::string(url->as_string())};
    // handleCall may answer now or later through the copied lambda. If it throws, the call is
    // rejected with the exception's text.
    try {
      window.setup_.handleCall(std::move(call), answer);
    } catch (const std::exception& failure) {
      answer(CallResult::rejected(failure.what()));
    }
  }

  void beginMoveDrag() {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return;
    // The page reports the press a moment later: a click already released by then is no drag
    // (starting one would make the window follow the pointer until the next click).
    GdkModifierType buttons{};
    gdk_device_get_state(pointer, gdk_get_default_root_window(), nullptr, &buttons);
    if (!(buttons & GDK_BUTTON1_MASK)) return;
    // With a null screen, gdk_device_get_position reports root-window coordinates, which is what
    // gtk_window_begin_move_drag expects for button 1.
    gint x = 0;
    gint y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(window_, 1, x, y, GDK_CURRENT_TIME);
  }

  static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer self) {
    auto& window = *static_cast<LinuxWindow*>(self);
    // The shell never destroys its window: the close is always prevented, and without a rule
    // the window only hides.
    if (window.rules_.closeRequested) {
      window.rules_.closeRequested();
    } else {
      window.hide();
    }
    // Returning TRUE stops GTK's default handler, which would destroy the window.
    return TRUE;
  }

  // The first configure event only records the size, since width_ starts at -1. Later events call
  // `resized` only on a real change. For example, a first 800×600 is stored silently, a repeated
  // 800×600 does nothing, and 1024×600 calls `resized`. Returning FALSE lets other handlers see
  // the event.
  static gboolean onConfigure(GtkWidget*, GdkEventConfigure* event, gpointer self) {
    auto& window = *static_cast<LinuxWindow*>(self);
    if (event->width != window.width_ || event->height != window.height_) {
      const bool first = window.width_ < 0;
      window.width_ = event->width;
      window.height_ = event->height;
      if (!first && window.rules_.resized) window.rules_.resized();
    }
    return FALSE;
  }

  static gboolean onState(GtkWidget*, GdkEventWindowState* event, gpointer self) {
    auto& window = *static_cast<LinuxWindow*>(self);
    // Taken from the new state on every event, so restoring the window clears it.
    window.minimized_ = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    // A maximise or restore is a size change even when the size happens to stay.
    if ((event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) && window.rules_.resized) {
      window.rules_.resized();
    }
    return FALSE;
  }

  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto& window = *static_cast<LinuxWindow*>(self);
    // Fires once per load start, which includes reloads and in-page navigations that start a load.
    if (event == WEBKIT_LOAD_STARTED && window.setup_.pageNavigated) window.setup_.pageNavigated();
  }

  // Returning null tells WebKit not to create a new view.
  static GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  WindowSetup setup_;
  WindowRules rules_;
  ObjectPtr<WebKitUserContentManager> content_;
  GtkWindow* window_ = nullptr;  // owned by GTK's toplevel list; destroyed with this object
  WebKitWebView* view_ = nullptr;
  // -1 in both means no configure event has been seen yet.
  int width_ = -1;
  int height_ = -1;
  bool minimized_ = false;
};

// The StatusNotifierItem with its menu.
class LinuxTray {
 public:
  // create_directories and permissions may throw. permissions replaces the mode by default, so the
  // directory ends up 0700. Appending the pid, e.g. ".icons.4242", keeps two running processes
  // from sharing a directory. The icon name passed to the indicator below must equal this file's
  // stem, or the theme lookup finds nothing.
  LinuxTray(const TraySpec& spec, TrayHandlers handlers, const std::string& id)
      : handlers_(std::move(handlers)) {
    // The indicator takes its icon from a theme directory: the embedded PNG is written to a
    // private directory of this user.
    const char* runtime = g_get_user_runtime_dir();
    iconDirectory_ = std::filesystem::path(runtime) / (id + ".icons." + std::to_string(::getpid()));
    std::filesystem::create_directories(iconDirectory_);
    std::filesystem::permissions(iconDirectory_, std::filesystem::perms::owner_all);
    {
      std::ofstream icon(iconDirectory_ / "nerix-tray.png", std::ios::binary | std::ios::trunc);
      icon.write(spec.iconPng.data(), static_cast<std::streamsize>(spec.iconPng.size()));
      // The stream is checked after the write, so a failed open or write both throw here.
      if (!icon) throw std::runtime_error("cannot write the tray icon");
    }
    indicator_.reset(
        app_indicator_new(id.c_str(), "nerix-tray", APP_INDICATOR_CATEGORY_APPLICATION_STATUS));
    if (!indicator_) throw std::runtime_error("cannot create the tray icon");
    app_indicator_set_icon_theme_path(indicator_.get(), iconDirectory_.c_str());
    app_indicator_set_icon_full(indicator_.get(), "nerix-tray", spec.tooltip.c_str());
    app_indicator_set_title(indicator_.get(), spec.tooltip.c_str());

    // ref_sink turns GTK's floating reference into the one `menu_` owns, which the destructor
    // releases.
    menu_ = GTK_MENU(gtk_menu_new());
    g_object_ref_sink(menu_);
    GtkWidget* first = nullptr;
    // Separators get no handler. Each other entry gets a heap Item whose address stays fixed even
    // when the vector grows, and that address is the signal's user data.
    for (const auto& entry : spec.menu) {
      GtkWidget* item = entry.separator ? gtk_separator_menu_item_new()
                                        : gtk_menu_item_new_with_label(entry.text.c_str());
      if (!entry.separator) {
        ids_.push_back(std::make_unique<Item>(Item{this, entry.id}));
        g_signal_connect(item, "activate", signal(&LinuxTray::onActivate), ids_.back().get());
        if (!first) first = item;
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(menu_), item);
    }
    gtk_widget_show_all(GTK_WIDGET(menu_));
    app_indicator_set_menu(indicator_.get(), menu_);
    // StatusNotifierItem hosts show the menu on a click; the secondary activation (a middle
    // click) shows the window, as the first item does.
    if (first) app_indicator_set_secondary_activate_target(indicator_.get(), first);
    app_indicator_set_status(indicator_.get(), APP_INDICATOR_STATUS_ACTIVE);
  }

  // The indicator goes first, then our menu reference. The icon directory is removed last, with
  // errors ignored so the destructor cannot throw.
  ~LinuxTray() {
    indicator_.reset();
    if (menu_) g_object_unref(menu_);
    std::error_code ignored;
    std::filesystem::remove_all(iconDirectory_, ignored);
  }

 private:
  struct Item {
    LinuxTray* tray;
    std::string id;
  };

  static void onActivate(GtkMenuItem*, gpointer data) {
    const auto& item = *static_cast<Item*>(data);
    if (item.tray->handlers_.menuItem) item.tray->handlers_.menuItem(item.id);
  }

  TrayHandlers handlers_;
  std::filesystem::path iconDirectory_;
  ObjectPtr<AppIndicator> indicator_;
  GtkMenu* menu_ = nullptr;  // one reference of ours
  std::vector<std::unique_ptr<Item>> ids_;
};

// gtk_init_check may remove GTK's own options from argc and argv.
LinuxPlatform::LinuxPlatform(int* argc, char*** argv, std::string applicationName)
    : applicationName_(std::move(applicationName)) {
  if (!gtk_init_check(argc, argv)) throw std::runtime_error("cannot open the display");
  g_set_application_name(applicationName_.c_str());
  // Ctrl+C in a terminal or a session ending: the same orderly end as "Quit Nerix".
  for (const int number : {SIGINT, SIGTERM}) {
    // GLib delivers the signal through the main loop rather than in signal context, so quit() runs
    // on the GTK thread. The pointer stays valid because `loop_` lives as long as this object.
    g_unix_signal_add(number, &LinuxPlatform::onSignal, &loop_);
  }
}

int LinuxPlatform::onSignal(void* loop) {
  static_cast<GtkMainLoop*>(loop)->quit(0);
  // Keeping the source lets a later signal quit again, for example after the loop was restarted.
  return G_SOURCE_CONTINUE;
}

// The tray and window are destroyed while GTK is still usable; libnotify is uninitialised only if
// it was ever initialised.
LinuxPlatform::~LinuxPlatform() {
  tray_.reset();
  window_.reset();
  if (notificationsReady_) notify_uninit();
}

// A second call replaces the window. The new one is fully built before the old one is destroyed on
// assignment.
ShellWindow& LinuxPlatform::createWindow(WindowSetup setup) {
  window_ = std::make_unique<LinuxWindow>(std::move(setup));
  return *window_;
}

ShellWindow* LinuxPlatform::findWindow(std::string_view label) {
  return window_ && window_->label() == label ? window_.get() : nullptr;
}

WebKitWebView* LinuxPlatform::webViewOf(std::string_view label) {
  return window_ && window_->label() == label ? window_->webView() : nullptr;
}

// An empty icon is rejected before any directory or file is created.
void LinuxPlatform::createTray(const TraySpec& spec, TrayHandlers handlers) {
  if (spec.iconPng.empty()) throw std::runtime_error("the tray needs an icon");
  tray_ = std::make_unique<LinuxTray>(spec, std::move(handlers), "app.nerix.desktop");
}

// If initialisation fails, the flag stays false, so the next call tries again. The notification is
// shown without an icon.
void LinuxPlatform::notify(const std::string& title, const std::string& body) {
  if (!notificationsReady_) {
    if (!notify_init(applicationName_.c_str())) {
      throw std::runtime_error("the notification service is not available");
    }
    notificationsReady_ = true;
  }
  const ObjectPtr<NotifyNotification> notification(
      notify_notification_new(title.c_str(), body.c_str(), nullptr));
  notify_notification_set_app_name(notification.get(), applicationName_.c_str());
  GError* error = nullptr;
  if (!notify_notification_show(notification.get(), &error)) {
    throw gError(error, "the notification could not be shown");
  }
}

void LinuxPlatform::openWithDefaultHandler(const std::string& url) {
  GError* error = nullptr;
  // A null launch context leaves the startup details to GIO's defaults.
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
    throw gError(error, "no program opens " + url);
  }
}

// Returns the kernel release field of uname.
std::string LinuxPlatform::osVersion() {
  utsname name{};
  if (uname(&name) != 0) throw std::runtime_error("uname failed");
  return name.release;
}

}  // namespace nerix::desktop
