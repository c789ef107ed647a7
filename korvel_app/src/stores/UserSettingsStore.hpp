#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/ChangeNotifier.hpp"
#include "lib/Clock.hpp"
#include "snowflake/Snowflake.hpp"

namespace nerix {

// A folder of the guild bar; id -1 is the pseudo folder holding unfoldered guilds.
struct GuildFolder {
  std::int64_t id = -1;
  std::optional<std::string> name;
  std::optional<std::int64_t> color;
  std::int64_t flags = 0;
  std::string icon = "folder";
  std::vector<Snowflake> guildIds;
};

// The user's settings synchronised with the service. They are held as one camelCase JSON object
// (defaults filled in) so that settings added by the service later survive a save unchanged.
class UserSettingsStore {
 public:
  // Where saved settings go.
  class Service {
   public:
    virtual ~Service() = default;
    // Sends the changed settings (snake_case keys) to the service; throws on failure.
    virtual boost::asio::awaitable<void> patchSettings(boost::json::object changes) = 0;
  };

  // Observers (the theme, the local presence, the message layout) subscribe and read what they
  // follow.
  UserSettingsStore(const Clock& clock, Service& service);

  bool hydrated() const { return hydrated_; }
  // Every setting, camelCase, defaults included.
  const boost::json::object& settings() const { return settings_; }
  // One setting by its camelCase name; null when unknown.
  const boost::json::value& get(std::string_view name) const;

  std::int64_t flags() const { return integer("flags"); }
  std::string status() const { return text("status"); }
  std::string theme() const { return text("theme"); }
  std::int64_t timeFormat() const { return integer("timeFormat"); }
  std::string locale() const { return text("locale"); }
  bool developerMode() const { return boolean("developerMode"); }
  bool messageDisplayCompact() const { return boolean("messageDisplayCompact"); }
  bool defaultHideMutedChannels() const { return boolean("defaultHideMutedChannels"); }
  std::int64_t afkTimeout() const { return integer("afkTimeout"); }
  std::vector<Snowflake> restrictedGuilds() const;
  std::vector<std::string> trustedDomains() const;
  // The normalised custom status (camelCase members), or null.
  const boost::json::value& customStatus() const { return get("customStatus"); }
  std::vector<GuildFolder> guildFolders() const;
  // Every guild id of every folder, in folder order.
  std::vector<Snowflake> getGuildPositions() const;
  // The entry "*" of the trusted domains trusts every link domain.
  bool trustAllDomains() const;

  // Copies every setting of the payload (wire keys, snake_case) over the current ones.
  void updateUserSettings(const boost::json::value& payload, bool hydrate = true);
  // Applies `changes` (camelCase) at once and sends them; on failure the previous settings come
  // back and the error goes to the caller.
  boost::asio::awaitable<void> saveSettings(boost::json::object changes);
  boost::asio::awaitable<void> setStatus(std::string status);
  void clear();

  [[nodiscard]] ChangeNotifier::Subscription subscribe(ChangeNotifier::Listener listener) {
    return changes_.subscribe(std::move(listener));
  }

  // "status_resets_at" ↔ "statusResetsAt", applied to every key of nested objects too.
  static boost::json::value toCamelCase(const boost::json::value& value);
  static boost::json::value toSnakeCase(const boost::json::value& value);
  static std::string normalizeLocale(std::string_view locale);
  // A custom status with text cut to 128 characters and trimmed parts, or null when it says
  // nothing or has expired at `nowMs`.
  static boost::json::value normalizeCustomStatus(const boost::json::value& status,
                                                  std::int64_t nowMs);

 private:
  void apply(const boost::json::object& camelSettings, bool hydrate);
  std::int64_t integer(std::string_view name) const;
  bool boolean(std::string_view name) const;
  std::string text(std::string_view name) const;

  const Clock& clock_;
  Service& service_;
  boost::json::object settings_;
  bool hydrated_ = false;
  ChangeNotifier changes_;
};

}  // namespace nerix
