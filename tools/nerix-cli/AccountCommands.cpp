/*
 * Implements the CLI's logout, accounts and switch commands. Each command checks its arguments and
 * returns 2 on misuse. It then starts a CliClient over local storage, returning 1 if that fails,
 * and drives the core's account manager. Results go to the out stream and problems to the errors
 * stream, with exit status 0 on success and 1 on failure.
 */
#include <boost/json/serialize.hpp>

#include "CliClient.hpp"
#include "ErrorText.hpp"
#include "SessionCommands.hpp"
#include "lib/SessionExpiredError.hpp"
#include "lib/SessionManager.hpp"
#include "stores/AccountManager.hpp"

namespace nerix::cli {

// The unnamed bool is the JSON flag, which logout does not use.
int runLogoutCommand(const std::vector<std::string>& arguments, bool, LocalStorage& storage,
                     CommandStreams streams) {
  if (!arguments.empty()) {
    streams.errors << "nerix-cli: logout takes no arguments\n";
    return 2;
  }
  CliClient client(storage, streams);
  if (!client.start(streams.errors)) return 1;
  // Without a session token there is nothing to sign out of.
  if (!client.core().session().token()) {
    streams.errors << "nerix-cli: not signed in\n";
    return 1;
  }
  try {
    // A failed logout surfaces here as an exception and is reported with errorText.
    client.run(client.core().accounts().logout());
  } catch (const std::exception& error) {
    streams.errors << "nerix-cli: Logging out failed. Try again in a moment. (" << errorText(error)
                   << ")\n";
    return 1;
  }
  streams.out << "Signed out\n";
  return 0;
}

int runAccountsCommand(const std::vector<std::string>& arguments, bool json, LocalStorage& storage,
                       CommandStreams streams) {
  if (!arguments.empty()) {
    streams.errors << "nerix-cli: accounts takes no arguments\n";
    return 2;
  }
  CliClient client(storage, streams);
  if (!client.start(streams.errors)) return 1;
  const auto& current = client.core().session().userId();
  for (const auto& account : client.core().accounts().orderedAccounts()) {
    // An account is current only when a session user id exists and matches it; with no session
    // user, no account is marked.
    const bool isCurrent = current && *current == account.userId;
    // Missing user data shows as "?" in text output and as an empty string in JSON.
    const auto username = account.userData ? account.userData->username : std::string();
    std::string instance;
    if (account.instance) {
      // The instance column shows the stored apiEndpoint only when it is a string; otherwise it
      // stays empty.
      if (const auto* api = account.instance->if_contains("apiEndpoint"); api && api->is_string()) {
        instance = std::string(api->as_string());
      }
    }
    if (json) {
      streams.out << boost::json::serialize(
                         boost::json::object{{"user_id", account.userId},
                                             {"username", username},
                                             {"instance", instance},
                                             {"current", isCurrent},
                                             {"valid", account.isValid},
                                             {"last_active", account.lastActive}})
                  << '\n';
    } else {
      // The current account's line starts with "* " and every other line with two spaces, so the
      // columns stay aligned.
      streams.out << (isCurrent ? "* " : "  ") << account.userId << "  "
                  << (username.empty() ? "?" : username) << "  " << instance
                  << (account.isValid ? "" : "  (signed out: sign in again)") << '\n';
    }
  }
  return 0;
}

int runSwitchCommand(const std::vector<std::string>& arguments, bool, LocalStorage& storage,
                     CommandStreams streams) {
  if (arguments.size() != 1) {
    streams.errors << "nerix-cli: switch needs exactly one user id\n";
    return 2;
  }
  CliClient client(storage, streams);
  if (!client.start(streams.errors)) return 1;
  try {
    client.run(client.core().accounts().switchToAccount(arguments.front()));
  } catch (const SessionExpiredError&) {
    streams.errors << "nerix-cli: the session of " << arguments.front()
                   << " has expired; sign in again with nerix-cli login\n";
    return 1;
  } catch (const std::exception& error) {
    streams.errors << "nerix-cli: We couldn't switch accounts. Please try again. ("
                   << errorText(error) << ")\n";
    return 1;
  }
  streams.out << "Switched to " << arguments.front() << '\n';
  return 0;
}

}  // namespace nerix::cli
