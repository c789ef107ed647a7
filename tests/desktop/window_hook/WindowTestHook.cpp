/*
 * Serves a Unix stream socket on the GTK main loop. Each accepted client becomes a Connection that
 * reads one LF-terminated line, hands it to handle, and writes the JSON answer back before it
 * reads the next line. handle parses the line and dispatches it to evaluate or screenshot; both
 * look up the page named "main" and finish in an asynchronous WebKit callback that calls the
 * Reply. The hook owns its connections through shared pointers in connections_, while every
 * asynchronous GIO call carries a heap-allocated weak pointer, so a callback that arrives after
 * drop or after the hook is gone finds nothing and returns.
 */
#include "WindowTestHook.hpp"

#include <cairo.h>
#include <gio/gunixsocketaddress.h>
#include <webkit2/webkit2.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "LinuxPlatform.hpp"

namespace nerix::desktop::testing {
namespace {

namespace json = boost::json;

// Releases one GObject reference, so wrap only pointers the caller already owns, such as a newly
// created object or the result of an explicit g_object_ref.
struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using ObjectPtr = std::unique_ptr<T, ObjectUnref>;

struct ErrorDeleter {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorDeleter>;

// Frees strings that GLib hands to the caller, such as the lines read here and the text of a
// converted JavaScript value.
struct CharsFree {
  void operator()(char* text) const { g_free(text); }
};
using CharsPtr = std::unique_ptr<char, CharsFree>;

json::object failure(const std::string& error) {
  return {{"ok", false}, {"error", error}};
}
// The value may be any JSON value, including the null that evaluate produces for undefined.
json::object success(json::value value) {
  return {{"ok", true}, {"value", std::move(value)}};
}

// What an asynchronous call carries to its callback; owned by the callback.
template <typename T>
std::unique_ptr<T> take(gpointer data) {
  // Each user-data pointer is created with new for one call and taken once in that call's
  // callback, so the unique_ptr frees it even when the callback returns early.
  return std::unique_ptr<T>(static_cast<T*>(data));
}

}  // namespace

// One client: reads a line, answers it, reads the next. Its callbacks hold it weakly, so that
// a connection dropped with the hook is never touched again.
class WindowTestHook::Connection : public std::enable_shared_from_this<Connection> {
 public:
  // The connection gets its own reference so it outlives the incoming handler. The data input
  // stream wraps the connection's input stream, and one cancellable serves every read and write.
  Connection(WindowTestHook& hook, GSocketConnection* connection)
      : hook_(hook),
        connection_(G_SOCKET_CONNECTION(g_object_ref(connection))),
        input_(g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(connection)))),
        cancellable_(g_cancellable_new()) {
    // Lines end at LF only. A client sending CRLF leaves a trailing CR in the line, which the JSON
    // parser skips as whitespace.
    g_data_input_stream_set_newline_type(input_.get(), G_DATA_STREAM_NEWLINE_TYPE_LF);
  }
  // Cancelling makes any read or write still in flight finish with an error. Its callback then
  // fails to lock the weak pointer and returns without touching this object.
  ~Connection() { g_cancellable_cancel(cancellable_.get()); }

  // The next read starts only from onIncoming or after an answer is written, so each connection
  // has at most one read or write in flight.
  void readNext() {
    g_data_input_stream_read_line_async(input_.get(), G_PRIORITY_DEFAULT, cancellable_.get(),
                                        &Connection::onLine, weakSelf());
  }

 private:
  using Weak = std::weak_ptr<Connection>;
  // Each call allocates a fresh weak pointer for exactly one callback, and take in that callback
  // frees it.
  gpointer weakSelf() { return new Weak(weak_from_this()); }

  static void onLine(GObject* source, GAsyncResult* result, gpointer data) {
    const auto self = take<Weak>(data)->lock();
    GError* raw = nullptr;
    gsize length = 0;
    // The line and the error are taken into owning pointers before the self check, so both are
    // freed even when the connection is already gone.
    const CharsPtr line(
        g_data_input_stream_read_line_finish(G_DATA_INPUT_STREAM(source), result, &length, &raw));
    const ErrorPtr error(raw);
    if (!self) return;
    if (!line) {  // the end of the stream, or a broken one
      self->hook_.drop(*self);
      return;
    }
    // The Reply holds only a weak pointer, so an answer that completes after the connection was
    // dropped is discarded. The length from the stream is used as given rather than searching for
    // a terminator.
    self->hook_.handle(std::string(line.get(), length), [weak = Weak(self)](json::object answer) {
      if (const auto connection = weak.lock()) connection->write(json::serialize(answer) + "\n");
    });
  }

  // The asynchronous write reads from pending_ until onWritten runs, so the buffer must stay
  // untouched until then. The read, answer, read order keeps a second write from replacing it
  // early.
  void write(std::string text) {
    pending_ = std::move(text);
    g_output_stream_write_all_async(g_io_stream_get_output_stream(G_IO_STREAM(connection_.get())),
                                    pending_.data(), pending_.size(), G_PRIORITY_DEFAULT,
                                    cancellable_.get(), &Connection::onWritten, weakSelf());
  }

  // A completed write starts the next read; a failed write drops the connection.
  static void onWritten(GObject* source, GAsyncResult* result, gpointer data) {
    const auto self = take<Weak>(data)->lock();
    GError* raw = nullptr;
    const bool written =
        g_output_stream_write_all_finish(G_OUTPUT_STREAM(source), result, nullptr, &raw);
    const ErrorPtr error(raw);
    if (!self) return;
    if (!written) {
      self->hook_.drop(*self);
      return;
    }
    self->readNext();
  }

  // The hook outlives every connection it keeps, because its destructor clears connections_.
  WindowTestHook& hook_;
  ObjectPtr<GSocketConnection> connection_;
  ObjectPtr<GDataInputStream> input_;
  ObjectPtr<GCancellable> cancellable_;
  std::string pending_;  // the answer being written
};

// The socket is bound and restricted to its owner before the incoming handler is connected and the
// service started, so no client is accepted before the permissions are set.
WindowTestHook::WindowTestHook(LinuxPlatform& platform, std::filesystem::path socketPath)
    : platform_(platform), socketPath_(std::move(socketPath)) {
  service_ = g_socket_service_new();
  const ObjectPtr<GSocketAddress> address(g_unix_socket_address_new(socketPath_.c_str()));
  GError* raw = nullptr;
  if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service_), address.get(),
                                     G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_DEFAULT, nullptr,
                                     nullptr, &raw)) {
    const ErrorPtr error(raw);
    // The destructor does not run when a constructor throws, so the service reference is released
    // here.
    g_object_unref(service_);
    throw std::runtime_error("test hook: cannot listen on " + socketPath_.string() + ": " +
                             (error ? error->message : "unknown error"));
  }
  // Only this user may drive the window.
  std::filesystem::permissions(
      socketPath_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  incomingHandler_ = g_signal_connect(
      service_, "incoming", reinterpret_cast<GCallback>(&WindowTestHook::onIncoming), this);
  g_socket_service_start(service_);
}

// Disconnecting and stopping the service first means no new Connection is created while the
// existing ones are destroyed. The listener is closed before its socket file is removed.
WindowTestHook::~WindowTestHook() {
  g_signal_handler_disconnect(service_, incomingHandler_);
  g_socket_service_stop(service_);
  g_socket_listener_close(G_SOCKET_LISTENER(service_));
  g_object_unref(service_);
  connections_.clear();
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove(socketPath_, ignored);
}

// An unset or empty variable throws instead of returning null, so the test program stops at
// startup with a message and exit code 1.
std::unique_ptr<WindowTestHook> WindowTestHook::fromEnvironment(LinuxPlatform& platform) {
  const char* path = std::getenv("NERIX_TEST_HOOK");
  if (!path || !*path) throw std::runtime_error("NERIX_TEST_HOOK must name the hook's socket");
  return std::make_unique<WindowTestHook>(platform, path);
}

// Returning TRUE marks the connection as handled; the Connection holds its own reference to it.
gboolean WindowTestHook::onIncoming(GSocketService*, GSocketConnection* connection, GObject*,
                                    gpointer self) {
  auto& hook = *static_cast<WindowTestHook*>(self);
  hook.connections_.push_back(std::make_shared<Connection>(hook, connection));
  hook.connections_.back()->readNext();
  return TRUE;
}

// Erasing the last shared pointer destroys the connection, which cancels its pending I/O. A
// connection no longer in the list is left as it is.
void WindowTestHook::drop(const Connection& connection) {
  std::erase_if(connections_, [&](const auto& kept) { return kept.get() == &connection; });
}

// eval is checked before screenshot, so a request carrying both runs only the expression. A key
// whose value is not a string falls through to the next case or to the unknown-request failure.
void WindowTestHook::handle(const std::string& line, Reply reply) {
  boost::system::error_code error;
  const auto request = json::parse(line, error);
  if (error || !request.is_object()) {
    reply(failure("the request must be a JSON object"));
    return;
  }
  const auto& object = request.as_object();
  if (const auto* expression = object.if_contains("eval"); expression && expression->is_string()) {
    evaluate(std::string(expression->as_string()), std::move(reply));
  } else if (const auto* path = object.if_contains("screenshot"); path && path->is_string()) {
    screenshot(std::string(path->as_string()), std::move(reply));
  } else {
    reply(failure("unknown request: expected \"eval\" or \"screenshot\" with a string"));
  }
}

// The expression becomes the body of an async function, so await works inside it. For example,
// "1+1" returns the text "2", which is parsed into the number 2.
void WindowTestHook::evaluate(const std::string& expression, Reply reply) {
  WebKitWebView* view = platform_.webViewOf("main");
  if (!view) {
    reply(failure("the main window does not exist yet"));
    return;
  }
  // The value travels as JSON text; undefined and what JSON cannot express become null. The
  // line break ends a comment the expression may close with.
  const auto body = "return JSON.stringify((await (" + expression + "\n)) ?? null) ?? 'null';";
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Taking the Reply first frees it on every path out of the callback.
        const auto done = take<Reply>(data);
        GError* raw = nullptr;
        const ObjectPtr<JSCValue> value(webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &raw));
        const ErrorPtr error(raw);
        if (!value) {
          (*done)(failure(error ? error->message : "the script failed"));
          return;
        }
        // The JavaScript result is already JSON text from JSON.stringify. If converting it yields
        // no string, the text "null" is parsed instead.
        const CharsPtr text(jsc_value_to_string(value.get()));
        boost::system::error_code parseError;
        auto parsed = json::parse(text ? text.get() : "null", parseError);
        (*done)(parseError ? failure("the script's value is not JSON")
                           : success(std::move(parsed)));
      },
      new Reply(std::move(reply)));
}

// Only the visible region is captured, so any part of the page scrolled out of view is missing
// from the PNG.
void WindowTestHook::screenshot(const std::string& path, Reply reply) {
  WebKitWebView* view = platform_.webViewOf("main");
  if (!view) {
    reply(failure("the main window does not exist yet"));
    return;
  }
  // Carries the destination path together with the Reply, because the callback receives a single
  // user-data pointer.
  struct Request {
    std::string path;
    Reply reply;
  };
  webkit_web_view_get_snapshot(
      view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        const auto request = take<Request>(data);
        GError* raw = nullptr;
        cairo_surface_t* surface =
            webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &raw);
        const ErrorPtr error(raw);
        if (!surface) {
          request->reply(failure(error ? error->message : "no snapshot"));
          return;
        }
        // The surface is destroyed whether or not the write succeeded. On success the path is sent
        // back as the value.
        const auto status = cairo_surface_write_to_png(surface, request->path.c_str());
        cairo_surface_destroy(surface);
        request->reply(
            status == CAIRO_STATUS_SUCCESS
                ? success(json::string(request->path))
                : failure(std::string("cannot write the PNG: ") + cairo_status_to_string(status)));
      },
      new Request{path, std::move(reply)});
}

}  // namespace nerix::desktop::testing
