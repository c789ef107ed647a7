/*
 * Implements the channels, read, guilds and dms commands, which read state that READY delivers.
 * Each command checks its arguments first and returns 2 without connecting when they are wrong. It
 * then builds a CliClient, waits in connectUntilReady, and reads the stores it filled; read also
 * fetches one page of messages. Results go to standard output, one line per item, as JSON or text.
 * Notes such as the paging state go to the error stream. Exit status 1 covers a failed connection,
 * an unknown guild or channel, and a failed message load.
 */
#include <boost/json/serialize.hpp>
#include <chrono>
#include <unordered_map>

#include "CliClient.hpp"
#include "Endpoints.hpp"
#include "ErrorText.hpp"
#include "ReadyConnection.hpp"
#include "SessionCommands.hpp"
#include "constants/ChannelTypes.hpp"
#include "constants/Permissions.hpp"
#include "date_utils/IsoDateTime.hpp"
#include "lib/HttpClient.hpp"
#include "lib/Logger.hpp"
#include "lib/SessionManager.hpp"
#include "snowflake/SnowflakeUtils.hpp"
#include "stores/ChannelDisplayNameStore.hpp"
#include "stores/ChannelStore.hpp"
#include "stores/GuildListStore.hpp"
#include "stores/GuildStore.hpp"
#include "stores/MessageStore.hpp"
#include "stores/PermissionStore.hpp"
#include "stores/UserPinnedDMStore.hpp"
#include "stores/UserSettingsStore.hpp"
#include "stores/gateway/EntityStoreSet.hpp"

namespace nerix::cli {

namespace {

namespace json = boost::json;

bool noArguments(const std::vector<std::string>& arguments, std::string_view command,
                 std::ostream& errors) {
  // Reports only the first extra argument.
  if (arguments.empty()) return true;
  errors << "nerix-cli: " << command << ": unknown argument \"" << arguments[0] << "\"\n";
  return false;
}

// A guild named by its id or by its exact name.
GuildRecordPtr findGuild(ClientCore& core, const std::string& nameOrId) {
  // The id is tried first. Text that parses as an id but matches no guild falls through to the
  // name search, so a guild named "123" is still found. With duplicate names, the first match in
  // getGuilds wins.
  if (const auto id = Snowflake::parse(nameOrId)) {
    if (auto guild = core.guilds().getGuild(*id)) return guild;
  }
  for (auto& guild : core.guilds().getGuilds()) {
    if (guild->name() == nameOrId) return guild;
  }
  return nullptr;
}

}  // namespace

int runChannelsCommand(const std::vector<std::string>& arguments, bool json, LocalStorage& storage,
                       CommandStreams streams) {
  if (arguments.size() != 1) {
    streams.errors << "nerix-cli: channels: expected GUILD (an id or a name)\n";
    return 2;
  }
  CliClient client(storage, streams);
  if (!connectUntilReady(client, streams.errors)) return 1;
  auto& core = client.core();
  const auto guild = findGuild(core, arguments[0]);
  if (!guild) {
    streams.errors << "nerix-cli: channels: no guild \"" << arguments[0] << "\" among yours\n";
    return 1;
  }
  const auto& permissions = core.entities().permissions;
  // The tree yields each channel with its nesting depth; the text output indents two spaces per
  // level.
  for (const auto& [channel, depth] : core.channels().getGuildChannelTree(guild->id())) {
    const bool category = channel->type() == ChannelTypes::GUILD_CATEGORY;
    const bool text = ChannelTypes::isTextChannelType(channel->type());
    const bool canView = permissions.can(Permissions::VIEW_CHANNEL, *channel);
    // Sending is only counted as allowed when viewing is, so a channel never shows as sendable but
    // not viewable.
    const bool canSend = canView && permissions.can(Permissions::SEND_MESSAGES, *channel);
    // A channel with no name prints and serialises as an empty string.
    const auto name = channel->name().value_or("");
    if (json) {
      json::object line{{"id", channel->id().toString()},
                        {"type", channel->type()},
                        {"name", name},
                        {"position", channel->position()},
                        {"can_view", canView}};
      line["parent_id"] =
          channel->parentId() ? json::value(channel->parentId()->toString()) : json::value(nullptr);
      // can_send appears only for text channels; for other types the key is absent, not false.
      if (text) line["can_send"] = canSend;
      streams.out << json::serialize(line) << '\n';
      continue;
    }
    streams.out << channel->id().toString() << "  " << std::string(depth * 2, ' ')
                << (text ? "#" : "") << name;
    // Anything that is neither a category nor a text type is labelled as voice.
    if (!category && !text) streams.out << "  (voice)";
    if (!canView) {
      streams.out << "  (cannot view)";
    } else if (text && !canSend) {
      streams.out << "  (cannot send)";
    }
    streams.out << '\n';
  }
  return 0;
}

int runReadCommand(const std::vector<std::string>& arguments, bool json, LocalStorage& storage,
                   CommandStreams streams) {
  std::optional<Snowflake> channelId;
  std::optional<Snowflake> before;
  std::optional<Snowflake> around;
  int limit = MessageStore::PAGE_SIZE;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const auto& argument = arguments[i];
    // A flag given as the last argument has no value; it fails the first two branches and is
    // reported as an unknown argument.
    const bool hasValue = i + 1 < arguments.size();
    if ((argument == "--before" || argument == "--around") && hasValue) {
      // ++i consumes the flag's value, so the loop skips it next round.
      const auto id = Snowflake::parse(arguments[++i]);
      if (!id) {
        streams.errors << "nerix-cli: read: \"" << arguments[i] << "\" is not a message id\n";
        return 2;
      }
      (argument == "--before" ? before : around) = id;
    } else if (argument == "--limit" && hasValue) {
      try {
        std::size_t used = 0;
        // used is compared with the length, so "10x" is rejected. An out-of-range number makes
        // stoi throw, which also lands in the catch.
        limit = std::stoi(arguments[++i], &used);
        if (used != arguments[i].size()) throw std::invalid_argument("trailing text");
      } catch (const std::exception&) {
        // 0 falls outside 1..100, so any parse failure reaches the range error below.
        limit = 0;
      }
      if (limit < 1 || limit > 100) {
        streams.errors << "nerix-cli: read: --limit takes a number from 1 to 100\n";
        return 2;
      }
    } else if (!channelId && !argument.starts_with("--")) {
      channelId = Snowflake::parse(argument);
      if (!channelId) {
        streams.errors << "nerix-cli: read: \"" << argument << "\" is not a channel id\n";
        return 2;
      }
    } else {
      streams.errors << "nerix-cli: read: unknown argument \"" << argument << "\"\n";
      return 2;
    }
  }
  // --before and --around cannot be combined; the usage line is printed for that case and for a
  // missing channel.
  if (!channelId || (before && around)) {
    streams.errors << "nerix-cli: read: expected CHANNEL [--before ID | --around ID] [--limit N]\n";
    return 2;
  }
  CliClient client(storage, streams);
  if (!connectUntilReady(client, streams.errors)) return 1;
  auto& core = client.core();
  // Only channels known to the stores after READY are accepted.
  if (!core.channels().getChannel(*channelId)) {
    streams.errors << "nerix-cli: read: no channel " << channelId->toString() << " among yours\n";
    return 1;
  }
  // --around is passed to the store as a jump to that message, while --before is passed as the
  // paging cursor.
  std::optional<JumpRequest> jump;
  if (around) {
    jump.emplace();
    jump->messageId = around;
  }
  // A failed load is reported below in one line; the store's own log would repeat it.
  if (Logger::globalMinimum() > LogLevel::Debug) {
    // The store is silenced only when the global level is above Debug, so debug runs still see its
    // log.
    Logger("MessageStore").setMinimumLevel(LogLevel::Silent);
  }
  auto& messages = core.messages();
  const auto page =
      client.run(messages.fetchMessages(*channelId, before, std::nullopt, limit, jump));
  // Load failure is read from the channel's window state, not from the returned page.
  const auto window = messages.getMessages(*channelId);
  if (window->error()) {
    streams.errors << "nerix-cli: read: the messages of channel " << channelId->toString()
                   << " could not be loaded (no access, or the instance failed)\n";
    return 1;
  }
  // The page comes newest first; print it in reading order.
  for (auto it = page.rbegin(); it != page.rend(); ++it) {
    const auto& message = **it;
    if (json) {
      streams.out << json::serialize(message.toJSON()) << '\n';
      continue;
    }
    std::string content = message.content();
    for (auto& c : content) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    // The author is dereferenced without a check; the timestamp is printed as ISO text.
    streams.out << message.id().toString() << "  " << formatIsoDateTime(message.timestamp()) << "  "
                << message.author()->displayName() << ": " << content << '\n';
  }
  // With --around both flags can apply, e.g. "older messages exist; newer messages exist"; at the
  // channel's beginning the first part reads "start of the channel".
  streams.errors << (window->hasMoreBefore() ? "older messages exist" : "start of the channel")
                 << (window->hasMoreAfter() ? "; newer messages exist" : "") << '\n';
  return 0;
}

int runGuildsCommand(const std::vector<std::string>& arguments, bool json, LocalStorage& storage,
                     CommandStreams streams) {
  if (!noArguments(arguments, "guilds", streams.errors)) return 2;
  CliClient client(storage, streams);
  if (!connectUntilReady(client, streams.errors)) return 1;
  auto& core = client.core();
  // The folder a guild sits in, for the listing.
  std::unordered_map<Snowflake, std::string> folderOf;
  for (const auto& folder : core.userSettings().guildFolders()) {
    // Folders with id -1 are skipped, so their guilds get no folder label.
    if (folder.id == -1) continue;
    // An unnamed folder is labelled by its id, e.g. "folder 7".
    const auto name = folder.name.value_or("folder " + std::to_string(folder.id));
    // emplace keeps the first folder if a guild id appears in two folders.
    for (const auto id : folder.guildIds) folderOf.emplace(id, name);
  }
  // Listing order comes from the guild list store; folders only add a label.
  for (const auto& guild : core.guildList().guilds()) {
    const auto folder = folderOf.find(guild->id());
    if (json) {
      json::object line{{"id", guild->id().toString()},
                        {"name", guild->name()},
                        {"unavailable", guild->unavailable()}};
      line["folder"] =
          folder == folderOf.end() ? json::value(nullptr) : json::value(folder->second);
      streams.out << json::serialize(line) << '\n';
    } else {
      streams.out << guild->id().toString() << "  " << guild->name();
      if (folder != folderOf.end()) streams.out << "  [" << folder->second << "]";
      if (guild->unavailable()) streams.out << "  (unavailable)";
      streams.out << '\n';
    }
  }
  return 0;
}

int runDmsCommand(const std::vector<std::string>& arguments, bool json, LocalStorage& storage,
                  CommandStreams streams) {
  if (!noArguments(arguments, "dms", streams.errors)) return 2;
  CliClient client(storage, streams);
  if (!connectUntilReady(client, streams.errors)) return 1;
  auto& core = client.core();
  for (const auto& channel : core.channels().dmChannels()) {
    // The shown name comes from the display-name store, which names each conversation.
    const auto name = core.channelNames().channelName(*channel);
    const bool pinned = core.pinnedDMs().isPinned(channel->id());
    if (json) {
      streams.out << json::serialize(json::object{{"id", channel->id().toString()},
                                                  {"type", channel->type()},
                                                  {"name", name},
                                                  {"pinned", pinned}})
                  << '\n';
    } else {
      streams.out << channel->id().toString() << "  " << name << (pinned ? "  (pinned)" : "")
                  << '\n';
    }
  }
  return 0;
}

}  // namespace nerix::cli
