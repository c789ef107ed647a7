/*
 * Keeps the gateway connected and prints each dispatch until interrupted, until a named event
 * arrives, or until the session ends. It starts a signed-in client and feeds three sources into
 * one finish flag: navigation to the login path (status 1), SIGINT or SIGTERM (status 0) and the
 * socket's events. The loop runs until that flag is set. The helpers reduce a dispatch's data to
 * one line when --json is off.
 */
#include <boost/asio/signal_set.hpp>
#include <boost/json/serialize.hpp>
#include <csignal>

#include "CliClient.hpp"
#include "RedactedFrame.hpp"
#include "SessionCommands.hpp"
#include "lib/GatewaySocket.hpp"
#include "lib/SessionManager.hpp"
#include "stores/gateway/GatewayConnectionStore.hpp"

namespace nerix::cli {

namespace {

namespace json = boost::json;

// Returns a member as text: strings unquoted, other values as their JSON, and an empty string when
// the value is not an object or lacks the key.
std::string text(const json::value& value, std::string_view key) {
  const auto* object = value.if_object();
  const auto* member = object ? object->if_contains(key) : nullptr;
  if (!member) return "";
  if (member->is_string()) return std::string(member->as_string());
  return json::serialize(*member);
}

// A missing key and a non-array member both count as zero, so a READY without a guilds list prints
// 0 guilds.
std::size_t countOf(const json::value& value, std::string_view key) {
  const auto* object = value.if_object();
  const auto* member = object ? object->if_contains(key) : nullptr;
  return member && member->is_array() ? member->as_array().size() : 0;
}

std::string shorten(std::string value, std::size_t limit) {
  // The text is cut before newlines are replaced, so a 100-character text with limit 80 becomes
  // its first 80 characters plus "..." (83 characters), all on one line.
  if (value.size() > limit) value = value.substr(0, limit) + "...";
  for (auto& c : value) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return value;
}

// A one-line account of a dispatch.
std::string summary(const std::string& name, const json::value& data) {
  if (name == "READY") {
    const auto* user = data.is_object() ? data.as_object().if_contains("user") : nullptr;
    return "user " + (user ? text(*user, "username") : std::string("?")) + ", " +
           std::to_string(countOf(data, "guilds")) + " guilds, " +
           std::to_string(countOf(data, "private_channels")) + " private channels";
  }
  if (name == "MESSAGE_CREATE" || name == "MESSAGE_UPDATE") {
    const auto* author = data.is_object() ? data.as_object().if_contains("author") : nullptr;
    return "channel " + text(data, "channel_id") + " " +
           (author ? text(*author, "username") : std::string("?")) + ": " +
           shorten(text(data, "content"), 80);
  }
  // Any other event lists its top-level keys: {"id":1,"name":2} gives "id, name". Data that is not
  // an object gives an empty summary.
  if (const auto* object = data.if_object()) {
    std::string keys;
    for (const auto& member : *object) {
      if (!keys.empty()) keys += ", ";
      keys += std::string(member.key());
    }
    return shorten(keys, 80);
  }
  return "";
}

}  // namespace

int runConnectCommand(const std::vector<std::string>& arguments, bool json, LocalStorage& storage,
                      CommandStreams streams) {
  std::optional<std::string> until;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    // --until needs a following word. A trailing --until, or any other word, is an unknown
    // argument with status 2, and a repeated --until keeps the last event name.
    if (arguments[i] == "--until" && i + 1 < arguments.size()) {
      until = arguments[++i];
    } else {
      streams.errors << "nerix-cli: connect: unknown argument \"" << arguments[i] << "\"\n";
      return 2;
    }
  }
  CliClient client(storage, streams);
  if (!client.startSignedIn(streams.errors)) return 1;
  auto& core = client.core();

  bool finished = false;
  int status = 0;
  // Several sources can report the end in the same run, and only the first one's code counts.
  auto finish = [&](int code) {
    if (finished) return;
    finished = true;
    status = code;
  };
  const auto navigation = core.subscribeToNavigation([&] {
    if (core.currentPath() == "/login") {
      streams.errors << "nerix-cli: session ended: the instance no longer accepts this "
                        "session (signed out or token revoked); run nerix-cli login\n";
      finish(1);
    }
  });
  boost::asio::signal_set signals(client.context(), SIGINT, SIGTERM);
  signals.async_wait([&](const boost::system::error_code& error, int) {
    // A cancelled wait, such as the one after signals.cancel, carries an error and does nothing.
    if (!error) finish(0);
  });

  // Start-up may have started the session already.
  if (!core.gateway().socket()) core.gateway().startSession(core.session().token());
  // startSession is called only when start-up has not already made a socket; if there is still
  // none, the command gives up with status 1.
  auto* socket = core.gateway().socket();
  if (!socket) {
    streams.errors << "nerix-cli: could not start the gateway connection\n";
    return 1;
  }
  int readyCount = 0;
  const auto subscription = socket->subscribe([&](const GatewayEvent& event) {
    switch (event.kind) {
      case GatewayEvent::Kind::Dispatch:
        if (json) {
          // Frames can carry credentials (a refreshed session token, a voice token).
          streams.out << json::serialize(redactedFrame(*event.frame)) << '\n';
        } else {
          streams.out << event.name << "  " << summary(event.name, event.data()) << '\n';
        }
        streams.out.flush();
        // The event that matches --until is printed before the loop stops.
        if (until && event.name == *until) finish(0);
        break;
      case GatewayEvent::Kind::Disconnect:
        // Every other disconnect code is reported as a reconnect; code 4004 prints nothing here.
        if (event.code != 4004) {
          streams.errors << "disconnected (code " << event.code
                         << (event.reason.empty() ? "" : ", " + event.reason)
                         << "); reconnecting\n";
        }
        break;
      case GatewayEvent::Kind::Resumed:
        streams.errors << "resumed the session\n";
        break;
      case GatewayEvent::Kind::Ready:
        // The first Ready is the initial identify, and each later one means the session had to
        // start over.
        if (++readyCount > 1)
          streams.errors << "identified afresh (the session could not be resumed)\n";
        break;
      case GatewayEvent::Kind::FatalError:
        streams.errors << "nerix-cli: the instance sent a frame the client cannot read: "
                       << event.message << '\n';
        finish(1);
        break;
      default:
        break;
    }
  });
  client.runUntil([&] { return finished; });
  // Cancelling stops the signal wait, so its handler runs with an error and sets nothing.
  signals.cancel();
  return status;
}

}  // namespace nerix::cli
