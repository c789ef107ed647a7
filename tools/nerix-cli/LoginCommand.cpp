/*
 * Signs in with e-mail and password, then handles what the instance asks for next: a second
 * factor, or approval of the sign-in through an e-mailed link. Missing credentials are asked for
 * through TerminalInput. The flow runs on a client that is started but not necessarily signed in.
 * After success the command stores the user's display data and prints the user id; status 2 means
 * missing input and 1 a failed sign-in.
 */
#include <boost/json/serialize.hpp>

#include "CliClient.hpp"
#include "Endpoints.hpp"
#include "ErrorText.hpp"
#include "SessionCommands.hpp"
#include "TerminalInput.hpp"
#include "actions/IpAuthorizationPoller.hpp"
#include "actions/LoginFlow.hpp"
#include "actions/MfaScreen.hpp"
#include "lib/AccountUserData.hpp"
#include "lib/HttpClient.hpp"
#include "lib/SessionManager.hpp"
#include "stores/AccountManager.hpp"
#include "stores/AuthenticationStore.hpp"

namespace nerix::cli {

namespace {

struct LoginOptions {
  std::optional<std::string> email;
  std::optional<std::string> password;
};

// --email and --password each take the next word, and the last occurrence wins. A flag at the end,
// or any other word, throws std::invalid_argument.
LoginOptions parseOptions(const std::vector<std::string>& arguments) {
  LoginOptions options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const auto& argument = arguments[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= arguments.size()) throw std::invalid_argument(argument + " needs a value");
      return arguments[++i];
    };
    if (argument == "--email") {
      options.email = value();
    } else if (argument == "--password") {
      options.password = value();
    } else {
      throw std::invalid_argument("login: unknown argument \"" + argument + "\"");
    }
  }
  return options;
}

void printSignedIn(CliClient& client, bool json, std::ostream& out) {
  const auto& userId = client.core().session().userId();
  if (json) {
    // An unset user id prints as an empty string in JSON and as "?" in text.
    out << boost::json::serialize(boost::json::object{{"user_id", userId.value_or("")}}) << '\n';
  } else {
    out << "Signed in as " << userId.value_or("?") << '\n';
  }
}

// The second-factor screen on a terminal: authenticator code first, else an SMS code.
bool secondFactor(CliClient& client, TerminalInput& input, CommandStreams streams) {
  MfaScreen screen(client.core().loginFlow(), client.core().platformAuthenticator());
  // When the account has no method this screen can use, the attempt ends without prompting.
  if (!screen.method()) {
    streams.errors << "nerix-cli: the account has no second factor this client can use\n";
    return false;
  }
  // For SMS, the code is requested once before the first prompt; an authenticator code needs no
  // request.
  if (*screen.method() == MfaScreen::Method::Sms) client.run(screen.sendSmsCode());
  // A terminal gets three tries and piped input gets one, matching one answer per line; the end of
  // input stops early.
  const int attempts = TerminalInput::isTerminal() ? 3 : 1;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    streams.errors << screen.hint() << '\n';
    const auto code = input.ask("Code", true);
    if (!code) break;
    screen.setCode(*code);
    if (client.run(screen.submit())) return true;
    // A rejected code shows the screen's error, or a generic line, and the loop moves to the next
    // attempt.
    streams.errors << "nerix-cli: " << screen.error().value_or("the code was not accepted") << '\n';
  }
  return false;
}

// The sign-in answer names only the user id; the account's display data otherwise arrives with
// the gateway's READY, which a sign-in on the terminal ends before. It is read and stored now, so
// that the remembered account has a name. A failure leaves it to the next connection.
void rememberDisplayData(CliClient& client) {
  auto& core = client.core();
  const auto userId = core.session().userId();
  if (!userId) return;
  try {
    // Any exception here, and a reply that AccountUserData cannot read, leaves the account as it
    // is without failing the login.
    const auto me = client.run(core.http().get(std::string(Endpoints::USER_ME)));
    if (const auto data = AccountUserData::fromJson(me.json)) {
      client.run(core.accounts().updateAccountUserData(*userId, *data));
    }
  } catch (const std::exception&) {
    // The READY of the next connection stores it.
  }
}

bool waitForIpAuthorization(CliClient& client, const LoginResult& result, CommandStreams streams) {
  streams.errors << "This sign-in needs your approval: open the link sent to " << result.email
                 << ". Waiting...\n";
  auto poller = client.core().loginFlow().ipAuthorizationPoller(result, client.core().scheduler());
  // The poller runs on the client's loop, and runUntil waits while its state is Idle or Polling;
  // any other state ends the wait.
  poller->start(client.context().get_executor());
  client.runUntil([&] {
    return poller->state() != IpAuthorizationPoller::State::Polling &&
           poller->state() != IpAuthorizationPoller::State::Idle;
  });
  // Any end state other than Completed is reported with the poller's error, or a default line.
  if (poller->state() != IpAuthorizationPoller::State::Completed) {
    streams.errors << "nerix-cli: " << poller->error().value_or("authorisation failed") << '\n';
    return false;
  }
  // The login completes in the poller's callback; let it finish.
  client.runUntil([&] { return client.core().session().userId().has_value(); });
  return true;
}

}  // namespace

int runLoginCommand(const std::vector<std::string>& arguments, bool json, LocalStorage& storage,
                    CommandStreams streams) {
  const auto options = parseOptions(arguments);
  CliClient client(storage, streams);
  if (!client.start(streams.errors)) return 1;
  TerminalInput input(streams.in, streams.errors);
  // A value given on the command line is used as is; otherwise the user is asked, with the
  // password prompt marked secret.
  auto email = options.email ? options.email : input.ask("E-mail", false);
  // An empty e-mail is refused, but an empty password goes through to the instance.
  if (!email || email->empty()) {
    streams.errors << "nerix-cli: an e-mail address is needed\n";
    return 2;
  }
  auto password = options.password ? options.password : input.ask("Password", true);
  if (!password) {
    streams.errors << "nerix-cli: a password is needed\n";
    return 2;
  }
  try {
    const auto result = client.run(client.core().loginFlow().passwordLogin(*email, *password));
    // Success signs in at once, and Mfa and IpAuthorizationRequired each get their own follow-up.
    // Any other kind leaves signedIn false and exits with 1.
    bool signedIn = result.kind == LoginResult::Kind::Success;
    if (result.kind == LoginResult::Kind::Mfa) signedIn = secondFactor(client, input, streams);
    if (result.kind == LoginResult::Kind::IpAuthorizationRequired) {
      signedIn = waitForIpAuthorization(client, result, streams);
    }
    if (!signedIn) return 1;
    rememberDisplayData(client);
  } catch (const std::exception& error) {
    streams.errors << "nerix-cli: sign-in failed: " << errorText(error) << '\n';
    return 1;
  }
  printSignedIn(client, json, streams.out);
  return 0;
}

}  // namespace nerix::cli
