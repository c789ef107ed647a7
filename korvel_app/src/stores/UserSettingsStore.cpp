/*
 * Keeps the user's settings as one camelCase JSON object, seeded from the defaults table. Typed
 * accessors fall back to the default when a stored value has the wrong JSON type. Incoming
 * payloads are converted from snake_case keys and merged by `apply`, which then normalises the
 * status, locale, custom status and guild folders and notifies subscribers. `saveSettings` applies
 * changes at once, sends their snake_case form and restores the earlier snapshot if the service
 * throws a NerixError.
 */
#include "stores/UserSettingsStore.hpp"

#include <boost/json/array.hpp>
#include <cctype>

#include "constants/StatusType.hpp"
#include "constants/UserEnumerations.hpp"
#include "lib/Logger.hpp"
#include "records/RecordReader.hpp"

namespace nerix {

namespace {

constexpr std::size_t CUSTOM_STATUS_TEXT_LIMIT = 128;

// A new object is built on each call. The typed accessors look up their fallback here, so every
// name they read must have an entry here or `at` throws.
boost::json::object defaults() {
  return boost::json::object{
      {"flags", 0},
      {"status", StatusType::ONLINE},
      {"statusResetsAt", nullptr},
      {"statusResetsTo", nullptr},
      {"theme", ThemeTypes::SYSTEM},
      {"timeFormat", TimeFormatTypes::AUTO},
      {"locale", "en-US"},
      {"restrictedGuilds", boost::json::array{}},
      {"botRestrictedGuilds", boost::json::array{}},
      {"defaultGuildsRestricted", false},
      {"botDefaultGuildsRestricted", false},
      {"inlineAttachmentMedia", true},
      {"inlineEmbedMedia", true},
      {"gifAutoPlay", true},
      {"renderEmbeds", true},
      {"renderReactions", true},
      {"animateEmoji", true},
      {"animateStickers", StickerAnimationOptions::ALWAYS_ANIMATE},
      {"renderSpoilers", RenderSpoilers::ON_CLICK},
      {"messageDisplayCompact", false},
      {"developerMode", false},
      {"friendSourceFlags", 0},
      {"incomingCallFlags", 0},
      {"groupDmAddPermissionFlags", 0},
      {"guildFolders", boost::json::array{}},
      {"customStatus", nullptr},
      {"afkTimeout", 600},
      {"trustedDomains", boost::json::array{}},
      {"defaultHideMutedChannels", false},
  };
}

const boost::json::value& nullValue() {
  static const boost::json::value value;
  return value;
}

std::string trim(std::string_view text) {
  const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// Cuts UTF-8 text after `limit` code points.
std::string cutCodePoints(const std::string& text, std::size_t limit) {
  // Only lead bytes are counted, because continuation bytes have the form 10xxxxxx. With limit 2
  // and "aéb" (bytes a, C3, A9, b), the count reaches 2 at C3 and A9 is skipped. At b the text is
  // cut to its first 3 bytes, giving "aé".
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (count == limit) return text.substr(0, i);
    ++count;
  }
  return text;
}

// A missing or non-string member becomes null, and so does text that is empty after trimming. A
// `limit` of 0 means no cut.
boost::json::value trimmedOrNull(const boost::json::object& object, std::string_view key,
                                 std::size_t limit = 0) {
  const auto* value = object.if_contains(key);
  if (!value || !value->is_string()) return nullptr;
  auto text = trim(value->as_string());
  if (limit > 0) text = cutCodePoints(text, limit);
  if (text.empty()) return nullptr;
  return boost::json::value(text);
}

bool isAsciiAlpha(std::string_view text) {
  for (const char c : text) {
    if (!std::isalpha(static_cast<unsigned char>(c))) return false;
  }
  return !text.empty();
}

// Going to camelCase, each underscore is dropped and the next character is uppercased
// ("status_resets_at" becomes "statusResetsAt"), but a leading underscore stays ("_id" is
// unchanged). Going to snake_case, each uppercase letter becomes an underscore plus its lowercase
// ("guildIds" becomes "guild_ids").
std::string convertKey(std::string_view key, bool toCamel) {
  std::string out;
  out.reserve(key.size() + 4);
  bool upperNext = false;
  for (const char c : key) {
    if (toCamel) {
      if (c == '_' && !out.empty()) {
        upperNext = true;
        continue;
      }
      out.push_back(upperNext ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c);
      upperNext = false;
    } else if (std::isupper(static_cast<unsigned char>(c))) {
      out.push_back('_');
      out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Recurses through objects and arrays so nested keys are converted too. Strings, numbers, booleans
// and null come back as they are, including string values that look like keys.
boost::json::value convertKeys(const boost::json::value& value, bool toCamel) {
  if (value.is_object()) {
    boost::json::object out;
    for (const auto& [key, member] : value.as_object()) {
      out[convertKey(key, toCamel)] = convertKeys(member, toCamel);
    }
    return out;
  }
  if (value.is_array()) {
    boost::json::array out;
    out.reserve(value.as_array().size());
    for (const auto& element : value.as_array()) out.push_back(convertKeys(element, toCamel));
    return out;
  }
  return value;
}

// Accepts ids as strings that Snowflake::parse reads or as positive signed integers. Unparsed
// strings, zero, negatives, and numbers held as unsigned or double are dropped. A non-array gives
// an empty list.
std::vector<Snowflake> snowflakesOf(const boost::json::value& value) {
  std::vector<Snowflake> ids;
  if (!value.is_array()) return ids;
  for (const auto& element : value.as_array()) {
    if (element.is_string()) {
      if (const auto id = Snowflake::parse(element.as_string())) ids.push_back(*id);
    } else if (element.is_int64() && element.as_int64() > 0) {
      ids.push_back(Snowflake(static_cast<std::uint64_t>(element.as_int64())));
    }
  }
  return ids;
}

}  // namespace

UserSettingsStore::UserSettingsStore(const Clock& clock, Service& service)
    : clock_(clock), service_(service), settings_(defaults()) {}

const boost::json::value& UserSettingsStore::get(std::string_view name) const {
  const auto* value = settings_.if_contains(name);
  return value ? *value : nullValue();
}

// Accepts any numeric JSON kind and truncates doubles toward zero, so 600.9 gives 600. A string,
// bool or null falls back to the default for `name`.
std::int64_t UserSettingsStore::integer(std::string_view name) const {
  const auto& value = get(name);
  if (value.is_int64()) return value.as_int64();
  if (value.is_uint64()) return static_cast<std::int64_t>(value.as_uint64());
  if (value.is_double()) return static_cast<std::int64_t>(value.as_double());
  return defaults().at(name).to_number<std::int64_t>();
}

bool UserSettingsStore::boolean(std::string_view name) const {
  const auto& value = get(name);
  return value.is_bool() ? value.as_bool() : defaults().at(name).as_bool();
}

std::string UserSettingsStore::text(std::string_view name) const {
  const auto& value = get(name);
  return value.is_string() ? std::string(value.as_string())
                           : std::string(defaults().at(name).as_string());
}

std::vector<Snowflake> UserSettingsStore::restrictedGuilds() const {
  return snowflakesOf(get("restrictedGuilds"));
}

std::vector<std::string> UserSettingsStore::trustedDomains() const {
  std::vector<std::string> domains;
  const auto& value = get("trustedDomains");
  if (!value.is_array()) return domains;
  for (const auto& element : value.as_array()) {
    if (element.is_string()) domains.emplace_back(element.as_string());
  }
  return domains;
}

// The domain list is re-read and copied on each call. Only an exact "*" entry counts; an entry
// that merely starts with "*" does not.
bool UserSettingsStore::trustAllDomains() const {
  for (const auto& domain : trustedDomains()) {
    if (domain == "*") return true;
  }
  return false;
}

std::vector<GuildFolder> UserSettingsStore::guildFolders() const {
  std::vector<GuildFolder> folders;
  const auto& value = get("guildFolders");
  if (!value.is_array()) return folders;
  for (const auto& element : value.as_array()) {
    if (!element.is_object()) continue;
    const auto& object = element.as_object();
    GuildFolder folder;
    if (const auto* id = object.if_contains("id"); id && id->is_number()) {
      folder.id = id->to_number<std::int64_t>();
    } else if (id && id->is_string()) {
      // Folder ids are numbers, but tolerate them as text.
      try {
        // std::stoll reads a leading number and ignores what follows, so "12x" gives 12. Text with
        // no leading number, or a number out of range, throws invalid_argument or out_of_range,
        // both logic_errors, and the id becomes -1.
        folder.id = std::stoll(std::string(id->as_string()));
      } catch (const std::logic_error&) {
        folder.id = -1;
      }
    }
    if (const auto* name = object.if_contains("name"); name && name->is_string()) {
      folder.name = std::string(name->as_string());
    }
    if (const auto* color = object.if_contains("color"); color && color->is_number()) {
      folder.color = color->to_number<std::int64_t>();
    }
    if (const auto* flags = object.if_contains("flags"); flags && flags->is_number()) {
      folder.flags = flags->to_number<std::int64_t>();
    }
    if (const auto* icon = object.if_contains("icon"); icon && icon->is_string()) {
      folder.icon = std::string(icon->as_string());
    }
    if (const auto* ids = object.if_contains("guildIds")) folder.guildIds = snowflakesOf(*ids);
    folders.push_back(std::move(folder));
  }
  return folders;
}

std::vector<Snowflake> UserSettingsStore::getGuildPositions() const {
  std::vector<Snowflake> positions;
  for (const auto& folder : guildFolders()) {
    positions.insert(positions.end(), folder.guildIds.begin(), folder.guildIds.end());
  }
  return positions;
}

boost::json::value UserSettingsStore::toCamelCase(const boost::json::value& value) {
  return convertKeys(value, true);
}

boost::json::value UserSettingsStore::toSnakeCase(const boost::json::value& value) {
  return convertKeys(value, false);
}

std::string UserSettingsStore::normalizeLocale(std::string_view locale) {
  // A language tag: a 2-3 letter language, optionally a region of 2 letters or 3 digits.
  // "en_us" and "EN-us" become "en-US"; anything else falls back to the default.
  std::string tag = trim(locale);
  for (auto& c : tag) {
    if (c == '_') c = '-';
  }
  // The tag is split at the first dash only. "zh-Hant-TW" gives the region "Hant-TW", which is
  // neither 2 letters nor 3 digits, so the result is "en-US".
  const auto dash = tag.find('-');
  std::string language = tag.substr(0, dash);
  std::string region = dash == std::string::npos ? std::string() : tag.substr(dash + 1);
  if (language.size() < 2 || language.size() > 3 || !isAsciiAlpha(language)) return "en-US";
  for (auto& c : language) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // A bare language such as "FR" comes back lowercased as "fr". "en-" has an empty region and
  // falls back to "en-US" below.
  if (dash == std::string::npos) return language;
  const bool alphaRegion = region.size() == 2 && isAsciiAlpha(region);
  const bool numericRegion = region.size() == 3 &&
                             std::isdigit(static_cast<unsigned char>(region[0])) &&
                             std::isdigit(static_cast<unsigned char>(region[1])) &&
                             std::isdigit(static_cast<unsigned char>(region[2]));
  if (!alphaRegion && !numericRegion) return "en-US";
  for (auto& c : region) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return language + "-" + region;
}

boost::json::value UserSettingsStore::normalizeCustomStatus(const boost::json::value& status,
                                                            std::int64_t nowMs) {
  if (!status.is_object()) return nullptr;
  const auto& object = status.as_object();
  boost::json::object normalized;
  // The text is trimmed before the 128 code point cut. The emoji parts are trimmed with no limit.
  normalized["text"] = trimmedOrNull(object, "text", CUSTOM_STATUS_TEXT_LIMIT);
  normalized["emojiId"] = trimmedOrNull(object, "emojiId");
  normalized["emojiName"] = trimmedOrNull(object, "emojiName");
  const auto* animated = object.if_contains("emojiAnimated");
  normalized["emojiAnimated"] = animated && animated->is_bool() ? *animated : nullptr;
  normalized["expiresAt"] = nullptr;
  // An expiry that is not a string, or that parseIsoTime cannot read, leaves expiresAt null, so
  // the status never expires. An expiry at or before `nowMs` discards the whole status.
  if (const auto* expires = object.if_contains("expiresAt"); expires && expires->is_string()) {
    if (const auto at = parseIsoTime(expires->as_string())) {
      if (*at <= nowMs) return nullptr;
      normalized["expiresAt"] = *expires;
    }
  }
  if (normalized["text"].is_null() && normalized["emojiId"].is_null() &&
      normalized["emojiName"].is_null()) {
    return nullptr;
  }
  return normalized;
}

void UserSettingsStore::updateUserSettings(const boost::json::value& payload, bool hydrate) {
  if (!payload.is_object()) return;
  apply(toCamelCase(payload).as_object(), hydrate);
}

void UserSettingsStore::apply(const boost::json::object& camelSettings, bool hydrate) {
  // Keys are overwritten one by one, so settings absent from the payload keep their values. The
  // normalisations below then run over the merged result, including keys the payload did not
  // touch.
  for (const auto& [key, value] : camelSettings) settings_[key] = value;
  // Reads the merged status, or the default when it is not a string, and stores what
  // StatusType::toStatusType makes of it.
  settings_["status"] = std::string(StatusType::toStatusType(text("status")));
  settings_["locale"] = normalizeLocale(text("locale"));
  // The custom status is checked against the clock on each apply, so one that has since expired is
  // cleared by an unrelated update.
  settings_["customStatus"] = normalizeCustomStatus(get("customStatus"), clock_.nowMs());
  if (auto* folders = settings_.if_contains("guildFolders"); folders && folders->is_array()) {
    for (auto& folder : folders->as_array()) {
      if (!folder.is_object()) continue;
      auto& object = folder.as_object();
      // Folders without numeric flags or a string icon get 0 and "folder", matching the
      // GuildFolder defaults.
      if (const auto* flags = object.if_contains("flags"); !flags || !flags->is_number()) {
        object["flags"] = 0;
      }
      if (const auto* icon = object.if_contains("icon"); !icon || !icon->is_string()) {
        object["icon"] = "folder";
      }
    }
  } else {
    settings_["guildFolders"] = boost::json::array{};
  }
  if (hydrate) hydrated_ = true;

  changes_.notifyChanged();
}

boost::asio::awaitable<void> UserSettingsStore::saveSettings(boost::json::object changes) {
  // The whole object is copied before the changes are applied, so a failed patch can restore it
  // exactly.
  const auto snapshot = settings_;
  const bool wasHydrated = hydrated_;
  apply(changes, false);
  try {
    // The service receives the caller's changes converted to snake_case, not the normalised values
    // `apply` stored. For example, a locale of "en_us" is sent as written while "en-US" is kept
    // locally.
    auto wire = toSnakeCase(changes).as_object();
    co_await service_.patchSettings(std::move(wire));
  } catch (const NerixError& error) {
    Logger("UserSettingsStore").error("Failed to update user settings:", " ", error.what());
    settings_ = snapshot;
    hydrated_ = wasHydrated;
    changes_.notifyChanged();
    throw;
  }
}

boost::asio::awaitable<void> UserSettingsStore::setStatus(std::string status) {
  boost::json::object changes;
  changes["status"] = status;
  co_await saveSettings(std::move(changes));
}

void UserSettingsStore::clear() {
  settings_ = defaults();
  hydrated_ = false;
  changes_.notifyChanged();
}

}  // namespace nerix
