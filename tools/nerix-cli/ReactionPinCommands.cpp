/*
 * Implements the react, unreact and pins commands. React and unreact share changeReaction, which
 * checks the three arguments, signs in through CliClient, and sends a PUT or DELETE to the
 * reaction route built from the channel, the message and the parsed emoji. It then prints one
 * result line, either JSON or text. Pins signs in and reads pages of pins, using the pinned_at of
 * the last pin read as the before cursor. It collects every page before printing anything. Each
 * command exits with 2 for bad arguments, 1 when sign-in or a request fails, and 0 otherwise.
 */
#include "ReactionPinCommands.hpp"

#include <boost/json/serialize.hpp>

#include "CliClient.hpp"
#include "Endpoints.hpp"
#include "ErrorText.hpp"
#include "actions/ReactionActionCreators.hpp"
#include "lib/HttpClient.hpp"
#include "lib/SessionManager.hpp"

namespace nerix::cli {

namespace {

namespace json = boost::json;

// Pins are read page by page; a channel never holds more than this many pages of them.
constexpr int PIN_PAGE_SIZE = 50;
// The page loop stops after 20 requests even if the instance still reports has_more, so at most 20
// × 50 = 1000 pins are read.
constexpr int MAX_PIN_PAGES = 20;

// A custom emoji is written NAME:ID; anything else is a standard emoji's name.
ReactionEmoji parseEmoji(const std::string& text) {
  ReactionEmoji emoji;
  // The split is at the last colon, so "a:b:123" gives the name "a:b" and the id 123. colon > 0
  // means ":123" is not read as a custom emoji with an empty name.
  const auto colon = text.rfind(':');
  if (colon != std::string::npos && colon > 0) {
    // If the part after the colon is not a valid id, as in "smile:abc", the whole text falls
    // through and becomes the name, with no id.
    if (const auto id = Snowflake::parse(text.substr(colon + 1))) {
      emoji.id = id;
      emoji.name = text.substr(0, colon);
      return emoji;
    }
  }
  emoji.name = text;
  return emoji;
}

// `command` CHANNEL MESSAGE EMOJI: PUT (add) or DELETE (remove) of one's own reaction.
int changeReaction(bool add, const std::vector<std::string>& arguments, bool json,
                   LocalStorage& storage, CommandStreams streams) {
  // This name begins every error line, so each message says which of the two commands failed.
  const std::string command = add ? "react" : "unreact";
  if (arguments.size() != 3) {
    streams.errors << "nerix-cli: " << command << ": expected CHANNEL MESSAGE EMOJI\n";
    return 2;
  }
  const auto channelId = Snowflake::parse(arguments[0]);
  const auto messageId = Snowflake::parse(arguments[1]);
  if (!channelId || !messageId) {
    // Reports the first id that failed: if the channel parsed, the message id must be the bad one.
    streams.errors << "nerix-cli: " << command << ": \"" << arguments[channelId ? 1 : 0]
                   << "\" is not an id\n";
    return 2;
  }
  // An empty emoji is rejected here, before any client is started or request sent.
  if (arguments[2].empty()) {
    streams.errors << "nerix-cli: " << command << ": the emoji is empty\n";
    return 2;
  }
  const auto emoji = parseEmoji(arguments[2]);
  CliClient client(storage, streams);
  // Exit status 1 when the client cannot start with a signed-in session.
  if (!client.startSignedIn(streams.errors)) return 1;
  auto& core = client.core();
  // The same URL serves both commands; routeEmoji turns the parsed emoji into the route segment.
  const auto url = Endpoints::CHANNEL_MESSAGE_REACTION_QUERY(
      channelId->toString(), messageId->toString(), ReactionActionCreators::routeEmoji(emoji));
  try {
    // client.run drives the request to its end; anything it throws becomes one error line and
    // status 1.
    client.run(add ? core.http().put(url) : core.http().del(url));
  } catch (const std::exception& error) {
    streams.errors << "nerix-cli: " << command << ": " << errorText(error) << '\n';
    return 1;
  }
  const std::string done = add ? "reacted" : "unreacted";
  // In JSON the emoji's id is null for a standard emoji and the id string for a custom one.
  if (json) {
    json::object line{{"channel_id", channelId->toString()},
                      {"message_id", messageId->toString()},
                      {"emoji", json::object{{"id", emoji.id ? json::value(emoji.id->toString())
                                                             : json::value(nullptr)},
                                             {"name", emoji.name}}},
                      {"result", done}};
    streams.out << json::serialize(line) << '\n';
  } else {
    // Echoes the emoji argument as typed, e.g. "reacted smile:42 on 123".
    streams.out << done << ' ' << arguments[2] << " on " << messageId->toString() << '\n';
  }
  return 0;
}

}  // namespace

// Differs from runUnreactCommand only in the add flag passed to changeReaction.
int runReactCommand(const std::vector<std::string>& arguments, bool json, LocalStorage& storage,
                    CommandStreams streams) {
  return changeReaction(true, arguments, json, storage, streams);
}

int runUnreactCommand(const std::vector<std::string>& arguments, bool json, LocalStorage& storage,
                      CommandStreams streams) {
  return changeReaction(false, arguments, json, storage, streams);
}

int runPinsCommand(const std::vector<std::string>& arguments, bool json, LocalStorage& storage,
                   CommandStreams streams) {
  if (arguments.size() != 1) {
    streams.errors << "nerix-cli: pins: expected CHANNEL\n";
    return 2;
  }
  const auto channelId = Snowflake::parse(arguments[0]);
  if (!channelId) {
    streams.errors << "nerix-cli: pins: \"" << arguments[0] << "\" is not a channel id\n";
    return 2;
  }
  CliClient client(storage, streams);
  if (!client.startSignedIn(streams.errors)) return 1;
  auto& core = client.core();
  // Every page first, so that a failure prints nothing but its one line.
  json::array pins;
  try {
    // Empty on the first request; after each page it holds the pinned_at of the last pin on that
    // page.
    std::optional<std::string> before;
    for (int page = 0; page < MAX_PIN_PAGES; ++page) {
      HttpRequestOptions options;
      options.url = Endpoints::CHANNEL_PINS(channelId->toString());
      options.query.emplace_back("limit", std::to_string(PIN_PAGE_SIZE));
      if (before) options.query.emplace_back("before", *before);
      const auto response = client.run(core.http().request(std::move(options)));
      // The answer must be an object whose items member is an array; anything else throws and is
      // reported as one line by the catch below.
      const auto* body = response.json.if_object();
      const auto* items = body ? body->if_contains("items") : nullptr;
      if (!items || !items->is_array()) {
        throw std::runtime_error("the instance's answer holds no list of pins");
      }
      for (const auto& item : items->get_array()) {
        const auto* pin = item.if_object();
        const auto* pinnedAt = pin ? pin->if_contains("pinned_at") : nullptr;
        const auto* message = pin ? pin->if_contains("message") : nullptr;
        // Every pin is checked here for a string pinned_at and an object message, so the printing
        // loop can use at() and get_object() on them without further checks.
        if (!pinnedAt || !pinnedAt->is_string() || !message || !message->is_object()) {
          throw std::runtime_error("the instance sent a pin that can't be read");
        }
        // Assigned for every pin, so after the inner loop it is the cursor of the page's last pin.
        before = std::string(pinnedAt->get_string());
        pins.push_back(item);
      }
      const auto* more = body->if_contains("has_more");
      // The loop ends on an empty page, or when has_more is missing, not a bool, or false. An
      // empty page ends it even if has_more is true, so the same cursor is never requested again.
      if (items->get_array().empty() || !more || !more->is_bool() || !more->get_bool()) break;
    }
  } catch (const std::exception& error) {
    streams.errors << "nerix-cli: pins: " << errorText(error) << '\n';
    return 1;
  }
  // JSON mode prints each pin object exactly as the instance sent it.
  for (const auto& item : pins) {
    if (json) {
      streams.out << json::serialize(item) << '\n';
      continue;
    }
    const auto& message = item.at("message").get_object();
    // Returns an empty string when the member is missing or not a string.
    const auto text = [&](const json::object& object, std::string_view key) {
      const auto* member = object.if_contains(key);
      return member && member->is_string() ? std::string(member->get_string()) : std::string();
    };
    std::string content = text(message, "content");
    // Line breaks become spaces so that each pin stays on one output line.
    for (auto& c : content) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    std::string author;
    if (const auto* user = message.if_contains("author"); user && user->is_object()) {
      // global_name is preferred and username is the fallback; the author stays empty when there
      // is no author object.
      author = text(user->get_object(), "global_name");
      if (author.empty()) author = text(user->get_object(), "username");
    }
    streams.out << text(message, "id") << "  pinned " << item.at("pinned_at").get_string() << "  "
                << author << ": " << content << '\n';
  }
  // The note goes to the error stream, so standard output stays empty; JSON mode prints nothing at
  // all for an empty list.
  if (!json && pins.empty()) streams.errors << "no pinned messages\n";
  return 0;
}

}  // namespace nerix::cli
