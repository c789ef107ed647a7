/*
 * Tests the desktop shell's access rules: the fixed, sorted list of permitted plugin operations,
 * the allow decision for a caller described by its window label and page URL, and the names
 * recognised as the shell's own commands.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "shell/AccessRules.hpp"
#include "shell/AppConfig.hpp"

namespace nerix::desktop {
namespace {

TEST(AccessRules, ListsTheOneHundredTwentyThreeOperationsOfFifteenServices) {
  const auto operations = AccessRules::allowedOperations();
  EXPECT_EQ(operations.size(), 123u);
  EXPECT_TRUE(std::is_sorted(operations.begin(), operations.end()));
  std::set<std::string_view> services;
  // Each entry has the form "plugin:" service "|" command; the service is the text between the
  // prefix and the bar.
  for (const auto operation : operations) {
    ASSERT_TRUE(operation.starts_with("plugin:")) << operation;
    services.insert(operation.substr(7, operation.find('|') - 7));
  }
  EXPECT_EQ(services,
            (std::set<std::string_view>{
                "app", "deep-link", "event", "image", "menu", "notification", "opener", "os",
                "path", "process", "resources", "shell", "tray", "updater", "webview", "window"}));
}

TEST(AccessRules, DecidesByWindowOriginAndOperation) {
  const auto config = AppConfig::make("https://nerix.app", "");
  const AccessRules rules(config);
  struct Case {
    std::optional<std::string> window;
    std::string url;
    std::string operation;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"main", "https://nerix.app", "plugin:updater|check", true},
      {"main", "https://nerix.app/", "plugin:updater|check", true},
      {"main", "https://nerix.app/channels/@me/123?x=1#top", "plugin:updater|check", true},
      {"main", "https://NERIX.app:443/deep/er/path", "plugin:updater|check", true},
      {"main", "nerix-app://localhost/channels/@me", "plugin:updater|check", true},
      {"main", "nerix-app://localhost/index.html", "plugin:event|listen", true},
      // Another window, an unknown sender, or another origin.
      {"settings", "https://nerix.app/", "plugin:updater|check", false},
      {std::nullopt, "https://nerix.app/", "plugin:updater|check", false},
      {"main", "https://evil.example/", "plugin:updater|check", false},
      {"main", "https://nerix.app.evil.example/", "plugin:updater|check", false},
      {"main", "https://nerix.app@evil.example/", "plugin:updater|check", false},
      {"main", "https://user@nerix.app/", "plugin:updater|check", false},
      {"main", "http://nerix.app/", "plugin:updater|check", false},
      {"main", "https://nerix.app:8443/", "plugin:updater|check", false},
      {"main", "not a url", "plugin:updater|check", false},
      // Operations outside the list.
      {"main", "https://nerix.app/", "plugin:window|set_size", false},
      {"main", "https://nerix.app/", "plugin:opener|open_path", false},
      {"main", "https://nerix.app/", "plugin:window|start_dragging", false},
      {"main", "https://nerix.app/", "plugin:shell|execute", false},
      {"main", "nerix-app://localhost/", "plugin:window|set_badge_count", false},
  };
  for (const auto& c : cases) {
    // The failure message names the URL and the operation, so a failing case can be found in the
    // table.
    EXPECT_EQ(rules.allows(CallerContext{c.window, c.url}, c.operation), c.allowed)
        << c.url << " " << c.operation;
  }
}

TEST(AccessRules, OwnCommandsAreTheSix) {
  // Own commands are plain names without the "plugin:" prefix; a plugin operation, or a name that
  // is merely similar, does not count.
  for (const auto* command : {"get_desktop_info", "window_minimize", "window_toggle_maximize",
                              "window_is_maximized", "window_close", "open_external"}) {
    EXPECT_TRUE(AccessRules::isOwnCommand(command)) << command;
  }
  EXPECT_FALSE(AccessRules::isOwnCommand("plugin:updater|check"));
  EXPECT_FALSE(AccessRules::isOwnCommand("window_set_size"));
}

}  // namespace
}  // namespace nerix::desktop
