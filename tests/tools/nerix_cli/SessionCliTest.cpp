// Signing in, switching and following the gateway with the real nerix-cli against real
// instances.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json/parse.hpp>
#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "../nerix_instance/TestHttpClient.hpp"
#include "support/InstanceProcess.hpp"
#include "support/RunProcess.hpp"
#include "support/TempDirectory.hpp"

namespace nerix {
namespace {

using instance::test::TestHttpClient;

// Each test starts with its own empty data directory and a freshly started instance process; a
// test that needs a second instance starts one itself.
class SessionCliTest : public ::testing::Test {
 protected:
  // Prefixes the binary and --data-dir, so every command in a test shares the accounts and
  // configuration stored in that directory; input goes to standard input.
  testing::ProcessResult cli(std::vector<std::string> args, const std::string& input = {}) {
    args.insert(args.begin(), {NERIX_CLI_PATH, "--data-dir", dir.path().string()});
    return testing::runProcess(args, input);
  }
  void discover(const testing::InstanceProcess& target) {
    // Sign-in and later commands go to the instance discovered last, which the two-instance test
    // relies on.
    ASSERT_EQ(cli({"discover", target.origin()}).exitCode, 0);
  }
  std::string totp(const testing::InstanceProcess& target, const std::string& email) {
    // Reads, from the instance's control endpoint, the authenticator code it currently expects for
    // the given email, for the test to feed to the CLI on standard input.
    TestHttpClient control(target.port());
    return std::string(control.get("/_control/totp?email=" + email).json().at("code").as_string());
  }
  // Waits for a real process elsewhere to reach a state the instance can see.
  static void waitFor(const std::function<bool()>& condition) {
    // Polls every 20 ms; once 20 seconds pass without the condition holding, the assertion fails
    // and ends the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the condition never held";
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  static std::int64_t identifiedSessions(const testing::InstanceProcess& target) {
    // Tests compare this count with an earlier reading: a larger value means a connect process
    // started since then has identified.
    TestHttpClient control(target.port());
    const auto state = control.get("/_control/gateway").json();
    return state.at("sessions").as_int64();
  }
  // The sessions identified so far, once the sockets of earlier commands (a sign-in may start a
  // short gateway session of its own) have all been closed.
  static std::int64_t identifiedSessionsWhenIdle(const testing::InstanceProcess& target) {
    TestHttpClient control(target.port());
    // Zero open sockets means any gateway session a sign-in started has closed, so that session
    // cannot change the count read next.
    waitFor([&] { return control.get("/_control/gateway").json().at("sockets").as_int64() == 0; });
    return identifiedSessions(target);
  }

  testing::TempDirectory dir;
  testing::InstanceProcess instance;
};

TEST_F(SessionCliTest, SignsInWithAnAuthenticatorCodeFromStandardInput) {
  discover(instance);
  const auto code = totp(instance, "mfa@nerix.test");
  // The second-factor prompt reads one line from standard input, which here carries the
  // authenticator code.
  const auto login =
      cli({"login", "--email", "mfa@nerix.test", "--password", "mfa-dev-password"}, code + "\n");
  ASSERT_EQ(login.exitCode, 0) << login.err;
  EXPECT_TRUE(login.out.starts_with("Signed in as ")) << login.out;
  // Secrets never reach the output.
  for (const auto& secret : {std::string("mfa-dev-password"), code}) {
    EXPECT_EQ(login.out.find(secret), std::string::npos);
    EXPECT_EQ(login.err.find(secret), std::string::npos);
  }
  // One account gives one JSON line, marked current and tied to the discovered API endpoint.
  const auto accounts = cli({"--json", "accounts"});
  ASSERT_EQ(accounts.exitCode, 0) << accounts.err;
  const auto account = boost::json::parse(accounts.out);
  EXPECT_EQ(account.at("current"), true);
  EXPECT_EQ(account.at("instance").as_string(), instance.origin() + "/api");

  // --until READY makes connect exit with status 0 once that frame arrives, instead of following
  // the gateway until the session ends.
  const auto connect = cli({"connect", "--until", "READY"});
  ASSERT_EQ(connect.exitCode, 0) << connect.err;
  EXPECT_TRUE(connect.out.starts_with("READY  user mfa-user")) << connect.out;
}

TEST_F(SessionCliTest, RemembersTheAccountsNameFromTheSignIn) {
  discover(instance);
  const auto login =
      cli({"--json", "login", "--email", "ada@nerix.test", "--password", "ada-dev-password"});
  ASSERT_EQ(login.exitCode, 0) << login.err;
  // The JSON sign-in result carries the user id needed to build the expected listing line.
  const auto adaId = std::string(boost::json::parse(login.out).at("user_id").as_string());
  // Listed by name straight after signing in, before any gateway connection of its own.
  const auto accounts = cli({"accounts"});
  ASSERT_EQ(accounts.exitCode, 0) << accounts.err;
  // Text format: an asterisk for the current account, then the id, username and API endpoint,
  // separated by two spaces.
  EXPECT_EQ(accounts.out, "* " + adaId + "  ada  " + instance.origin() + "/api\n");
  const auto json = cli({"--json", "accounts"});
  EXPECT_EQ(boost::json::parse(json.out).at("username").as_string(), "ada") << json.out;
}

// The instance wants the owner to confirm their identity before it shows backup codes: the
// answer comes from standard input, one line, and without one the command fails at once.
TEST_F(SessionCliTest, ConfirmsTheOwnersIdentityFromStandardInput) {
  discover(instance);
  const auto code = totp(instance, "mfa@nerix.test");
  ASSERT_EQ(
      cli({"login", "--email", "mfa@nerix.test", "--password", "mfa-dev-password"}, code + "\n")
          .exitCode,
      0);
  // The authenticator method accepts a backup code, which is used up by it.
  const auto codes = cli({"backup-codes"}, "mfa-backup-2\n");
  ASSERT_EQ(codes.exitCode, 0) << codes.err;
  // Every code is listed in order, and the one just spent is marked as used; nothing goes to
  // standard error.
  EXPECT_EQ(codes.out, "mfa-backup-1\nmfa-backup-2  (used)\nmfa-backup-3\n");
  EXPECT_EQ(codes.err, "");

  const std::string noAnswer =
      "nerix-cli: backup-codes: this action needs an authenticator code to confirm it is you, "
      "and none was given\n";
  const std::string wrongCode =
      "nerix-cli: backup-codes: identity verification failed: Invalid two-factor code\n";
  // Empty input and a blank line both count as no answer. A wrong code and the backup code already
  // spent both fail verification with the service's reason. Each refusal exits 1 and prints
  // nothing on standard output.
  const std::vector<std::pair<std::string, std::string>> refusals = {
      {"", noAnswer},
      {"\n", noAnswer},
      {"000000\n", wrongCode},
      {"mfa-backup-2\n", wrongCode},  // used up
  };
  for (const auto& [input, err] : refusals) {
    const auto refused = cli({"backup-codes", "--regenerate"}, input);
    EXPECT_EQ(refused.exitCode, 1) << input;
    EXPECT_EQ(refused.err, err) << input;
    EXPECT_EQ(refused.out, "") << input;
  }
  // Nothing was regenerated by the refused attempts.
  const auto again = cli({"--json", "backup-codes"}, "mfa-backup-3\n");
  ASSERT_EQ(again.exitCode, 0) << again.err;
  // Confirming here spends mfa-backup-3, so mfa-backup-1 is the code expected to be still
  // unconsumed in the JSON output.
  EXPECT_NE(again.out.find(R"({"code":"mfa-backup-1","consumed":false})"), std::string::npos)
      << again.out;
}

TEST_F(SessionCliTest, ConfirmsWithThePasswordWhenTheAccountHasNoSecondFactor) {
  discover(instance);
  ASSERT_EQ(cli({"login", "--email", "ada@nerix.test", "--password", "ada-dev-password"}).exitCode,
            0);
  // Ada has no second factor, so no backup codes; the request gets through all the same.
  const auto confirmed = cli({"backup-codes"}, "ada-dev-password\n");
  // The password passes verification, but there are no codes to list, so standard output stays
  // empty and the password is not echoed on standard error.
  EXPECT_EQ(confirmed.exitCode, 0) << confirmed.err;
  EXPECT_EQ(confirmed.out, "");
  EXPECT_EQ(confirmed.err.find("ada-dev-password"), std::string::npos);
  // A wrong password and a missing answer both exit 1; the missing-answer message asks for a
  // password rather than an authenticator code.
  const auto wrong = cli({"backup-codes"}, "not-her-password\n");
  EXPECT_EQ(wrong.exitCode, 1);
  EXPECT_EQ(wrong.err, "nerix-cli: backup-codes: identity verification failed: Invalid password\n");
  const auto none = cli({"backup-codes"});
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_EQ(none.err,
            "nerix-cli: backup-codes: this action needs your password to confirm it is you, and "
            "none was given\n");
}

TEST_F(SessionCliTest, PrintedFramesKeepTheirSecretsHidden) {
  discover(instance);
  ASSERT_EQ(cli({"login", "--email", "ada@nerix.test", "--password", "ada-dev-password"}).exitCode,
            0);
  // Read after earlier sockets have closed, so any later increase can only come from the follower.
  const auto before = identifiedSessionsWhenIdle(instance);
  testing::ProcessResult connected;
  // connect blocks until it sees VOICE_SERVER_UPDATE, so it runs on its own thread while this one
  // drives the instance.
  std::thread follower([&] {
    connected = cli({"--json", "connect", "--until", "VOICE_SERVER_UPDATE"});
  });
  // The frames are dispatched only after the follower has identified, so it is connected in time
  // to receive them.
  waitFor([&] { return identifiedSessions(instance) > before; });
  TestHttpClient control(instance.port());
  // Asks the instance, through its control endpoint, to send a gateway dispatch with event name t
  // and the raw JSON data as d.
  const auto dispatch = [&](const std::string& event, const std::string& data) {
    const auto result = control.postJson(
        "/_control/gateway", R"({"action":"dispatch","t":")" + event + R"(","d":)" + data + "}");
    EXPECT_EQ(result.status, 200u) << result.body;
  };
  // AUTH_SESSION_CHANGE goes first because the follower stops at VOICE_SERVER_UPDATE; in the other
  // order it could exit before seeing the session change.
  dispatch("AUTH_SESSION_CHANGE",
           R"({"new_token":"refreshed-session-secret","new_auth_session_id_hash":"hash-1"})");
  dispatch("VOICE_SERVER_UPDATE", R"({"token":"voice-server-secret","guild_id":)"
                                  R"("1224327403929600000","endpoint":"voice.nerix.test:443"})");
  // Joining first makes the follower's write to connected finish before it is read.
  follower.join();
  ASSERT_EQ(connected.exitCode, 0) << connected.err;
  for (const auto* secret : {"refreshed-session-secret", "voice-server-secret"}) {
    EXPECT_EQ(connected.out.find(secret), std::string::npos) << connected.out;
  }
  // Each output line is one frame; keying by t keeps the last frame of each type.
  std::map<std::string, boost::json::value> frames;
  std::istringstream lines(connected.out);
  for (std::string line; std::getline(lines, line);) {
    const auto frame = boost::json::parse(line);
    frames[std::string(frame.at("t").as_string())] = frame;
  }
  ASSERT_TRUE(frames.contains("AUTH_SESSION_CHANGE")) << connected.out;
  ASSERT_TRUE(frames.contains("VOICE_SERVER_UPDATE")) << connected.out;
  // Only the secrets are hidden; the rest of each frame is as the instance sent it.
  EXPECT_EQ(
      frames["AUTH_SESSION_CHANGE"].at("d"),
      boost::json::parse(R"({"new_token":"[redacted]","new_auth_session_id_hash":"hash-1"})"));
  EXPECT_EQ(frames["VOICE_SERVER_UPDATE"].at("d"),
            boost::json::parse(R"({"token":"[redacted]","guild_id":"1224327403929600000",)"
                               R"("endpoint":"voice.nerix.test:443"})"));
  // The output also holds the READY frame from the start of the connection, which names the
  // signed-in user.
  EXPECT_EQ(frames["READY"].at("d").at("user").at("username").as_string(), "ada");
}

TEST_F(SessionCliTest, SignInFailuresSayWhyInOneLine) {
  discover(instance);
  const auto wrong = cli({"login", "--email", "ada@nerix.test", "--password", "not-it"});
  EXPECT_EQ(wrong.exitCode, 1);
  // The prefix is followed by the service's reason for the refusal.
  EXPECT_TRUE(wrong.err.starts_with("nerix-cli: sign-in failed: ")) << wrong.err;
  // A wrong authenticator code after the right password also fails with status 1.
  const auto badCode =
      cli({"login", "--email", "mfa@nerix.test", "--password", "mfa-dev-password"}, "000000\n");
  EXPECT_EQ(badCode.exitCode, 1);
  // With no account stored, connect fails at once and points to login.
  const auto notSignedIn = cli({"connect"});
  EXPECT_EQ(notSignedIn.exitCode, 1);
  EXPECT_EQ(notSignedIn.err, "nerix-cli: not signed in (run nerix-cli login)\n");
}

TEST_F(SessionCliTest, SigningOutEndsAConnectedSession) {
  discover(instance);
  ASSERT_EQ(cli({"login", "--email", "ada@nerix.test", "--password", "ada-dev-password"}).exitCode,
            0);
  // The sign-in's own short gateway session may be counted already; wait for the follower's.
  const auto before = identifiedSessionsWhenIdle(instance);
  testing::ProcessResult connected;
  // Without --until, connect follows the gateway until the session ends, so it runs on its own
  // thread.
  std::thread follower([&] { connected = cli({"connect"}); });
  waitFor([&] { return identifiedSessions(instance) > before; });
  // Signing out ends the follower's session. The follower has already printed READY; it then exits
  // with status 1 and says the session ended.
  const auto logout = cli({"logout"});
  follower.join();
  EXPECT_EQ(logout.exitCode, 0) << logout.err;
  EXPECT_EQ(connected.exitCode, 1);
  EXPECT_TRUE(connected.out.starts_with("READY  user ada")) << connected.out;
  EXPECT_NE(connected.err.find("session ended"), std::string::npos) << connected.err;
  // After signing out no account is left, so the JSON listing is empty.
  EXPECT_EQ(cli({"--json", "accounts"}).out, "");
}

TEST_F(SessionCliTest, SwitchesBetweenAccountsOnTwoInstances) {
  // A second instance process with its own origin, alive for this test only.
  const testing::InstanceProcess second;
  discover(instance);
  ASSERT_EQ(cli({"login", "--email", "ada@nerix.test", "--password", "ada-dev-password"}).exitCode,
            0);
  // Discovering the second instance first sends the grace sign-in there.
  discover(second);
  const auto grace =
      cli({"--json", "login", "--email", "grace@nerix.test", "--password", "grace-dev-password"});
  ASSERT_EQ(grace.exitCode, 0) << grace.err;
  const auto list = cli({"--json", "accounts"});
  // Two accounts give one JSON line each. The grace account, signed in last, is current and listed
  // first, so the ada account's line is the second.
  ASSERT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 2) << list.out;

  // Ada lives on the first instance: switching moves the REST base and the gateway there.
  const auto adaId = std::string(
      boost::json::parse(list.out.substr(list.out.find('\n') + 1)).at("user_id").as_string());
  // Switching by user id makes the ada account current, so connect reaches the first instance and
  // reports ada in READY.
  const auto switched = cli({"switch", adaId});
  ASSERT_EQ(switched.exitCode, 0) << switched.err;
  const auto connect = cli({"connect", "--until", "READY"});
  ASSERT_EQ(connect.exitCode, 0) << connect.err;
  EXPECT_TRUE(connect.out.starts_with("READY  user ada")) << connect.out;
  const auto after = cli({"--json", "accounts"});
  // The current account now comes first, tied to the first instance's API endpoint.
  const auto first = boost::json::parse(after.out.substr(0, after.out.find('\n')));
  EXPECT_EQ(first.at("user_id").as_string(), adaId);
  EXPECT_EQ(first.at("current"), true);
  EXPECT_EQ(first.at("instance").as_string(), instance.origin() + "/api");
}

TEST_F(SessionCliTest, ListsGuildsAndConversationsFromTheStoresAndSendsMessages) {
  discover(instance);
  ASSERT_EQ(cli({"login", "--email", "ada@nerix.test", "--password", "ada-dev-password"}).exitCode,
            0);
  // The folder order of Ada's settings: the unfoldered Lounge, then the "Clubs" folder.
  const auto guilds = cli({"guilds"});
  ASSERT_EQ(guilds.exitCode, 0) << guilds.err;
  // Each line holds the guild id and name, plus the folder name in brackets for a guild inside a
  // folder.
  EXPECT_EQ(guilds.out,
            "1224327403929600000  Nerix Lounge\n"
            "1224689791795200000  Compiler Club  [Clubs]\n"
            "1227588894720000000  Retro Computing  [Clubs]\n");

  // Ada moderates Compiler Club: she may send in #announcements, her own overwrite denies
  // sending in #code-review, and only admins see #organisers.
  const auto channels = cli({"channels", "Compiler Club"});
  ASSERT_EQ(channels.exitCode, 0) << channels.err;
  // Channels inside a category are indented by two spaces. Notes mark a channel that cannot be
  // sent in or viewed, or that is a voice channel.
  EXPECT_EQ(channels.out,
            "1224690043453440000  #announcements\n"
            "1224690295111680000  Workshop\n"
            "1224690546769920000    #parsers\n"
            "1224690798428160000    #code-review  (cannot send)\n"
            "1224691050086400000    #organisers  (cannot view)\n"
            "1224691301744640000    Pairing  (voice)\n");
  EXPECT_EQ(cli({"channels", "Night Owls"}).exitCode, 1);  // not one of hers

  // One JSON object per line; only the names are compared, so their order is not checked.
  const auto dms = cli({"--json", "dms"});
  ASSERT_EQ(dms.exitCode, 0) << dms.err;
  std::vector<std::string> names;
  std::istringstream lines(dms.out);
  for (std::string line; std::getline(lines, line);) {
    names.emplace_back(boost::json::parse(line).at("name").as_string());
  }
  // Two DMs and two group DMs; personal notes are not a conversation.
  EXPECT_EQ(names.size(), 4u) << dms.out;
  // A DM is named after the other person, never after Ada herself.
  EXPECT_EQ(std::count(names.begin(), names.end(), "Ada Lovelace"), 0) << dms.out;
  EXPECT_NE(std::find(names.begin(), names.end(), "Grace Hopper"), names.end()) << dms.out;
  // Group DMs are listed under their own names.
  for (const auto* expected : {"Weekend plans", "Retro crew"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end())
        << expected << " missing from " << dms.out;
  }

  // Reading back with limit 1 returns the newest message, which is the one just sent.
  const auto sent = cli({"send", "1224328158904320000", "hello from the terminal"});
  ASSERT_EQ(sent.exitCode, 0) << sent.err;
  EXPECT_TRUE(sent.out.starts_with("sent ")) << sent.out;
  const auto readBack = cli({"read", "1224328158904320000", "--limit", "1"});
  ASSERT_EQ(readBack.exitCode, 0) << readBack.err;
  EXPECT_NE(readBack.out.find("hello from the terminal"), std::string::npos) << readBack.out;

  // Ada's own overwrite denies sending in #code-review: the service's refusal in one line.
  const auto refused = cli({"send", "1224690798428160000", "hello"});
  // Status 1 rather than 2: the arguments are valid and the service refused.
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_TRUE(refused.err.starts_with("nerix-cli: send: ")) << refused.err;
  EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1);
  // A channel id that is not a number is a usage error, rejected with status 2.
  EXPECT_EQ(cli({"send", "../etc", "x"}).exitCode, 2);
}

TEST_F(SessionCliTest, SendsFilesAndRepliesThenEditsAndDeletes) {
  discover(instance);
  ASSERT_EQ(cli({"login", "--email", "ada@nerix.test", "--password", "ada-dev-password"}).exitCode,
            0);
  // The channel every message in this test goes to, under the name it has here.
  const std::string random = "1224328158904320000";
  const auto first = cli({"--json", "send", random, "the first"});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  // --json send prints the created message; later steps reply to its id, edit it and delete it.
  const auto firstId = std::string(boost::json::parse(first.out).at("id").as_string());

  const auto path = dir.path() / "report.txt";
  // The temporary stream closes at the end of this statement, so the file holds its 12 bytes
  // before send reads it.
  std::ofstream(path) << "twelve bytes";
  // --reply makes the new message reference firstId, and --file uploads the file as one
  // attachment.
  const auto reply =
      cli({"--json", "send", random, "see attached", "--reply", firstId, "--file", path.string()});
  ASSERT_EQ(reply.exitCode, 0) << reply.err;
  const auto message = boost::json::parse(reply.out);
  EXPECT_EQ(message.at("message_reference").at("message_id").as_string(), firstId);
  const auto& attachments = message.at("attachments").as_array();
  ASSERT_EQ(attachments.size(), 1u);
  EXPECT_EQ(attachments[0].at("filename").as_string(), "report.txt");
  EXPECT_EQ(attachments[0].at("size").to_number<int>(), 12);
  // The attachment reports the file name, the 12-byte size and text/plain for this .txt file.
  EXPECT_EQ(attachments[0].at("content_type").as_string(), "text/plain");

  const auto missing = cli({"send", random, "--file", (dir.path() / "absent.bin").string()});
  // A missing file fails at run time with status 1, reported under the send prefix.
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_TRUE(missing.err.starts_with("nerix-cli: send: ")) << missing.err;

  const auto edited = cli({"edit", random, firstId, "the first, edited"});
  ASSERT_EQ(edited.exitCode, 0) << edited.err;
  // Editing prints only the message id.
  EXPECT_EQ(edited.out, "edited " + firstId + "\n");
  const auto deleted = cli({"delete", random, firstId});
  ASSERT_EQ(deleted.exitCode, 0) << deleted.err;
  const auto readBack = cli({"read", random, "--limit", "5"});
  // The edited text still began with "the first", so its absence shows the deleted message is gone
  // while the reply remains.
  EXPECT_EQ(readBack.out.find("the first"), std::string::npos) << readBack.out;
  EXPECT_NE(readBack.out.find("see attached"), std::string::npos) << readBack.out;
  const auto again = cli({"delete", random, "1"});
  EXPECT_EQ(again.exitCode, 0) << "a message already gone counts as deleted: " << again.err;
  // A message id that is not a number is a usage error.
  EXPECT_EQ(cli({"edit", random, "x", "text"}).exitCode, 2);
}

TEST_F(SessionCliTest, ReadsPagesOfHistoryNewestBeforeAndAround) {
  discover(instance);
  ASSERT_EQ(cli({"login", "--email", "ada@nerix.test", "--password", "ada-dev-password"}).exitCode,
            0);
  const std::string general = "1224327907246080000";  // 60 messages "#1: …" to "#60: …"
  // Keeps the first four characters of each message's content, such as "#56:", which is enough to
  // tell apart the messages checked here.
  const auto contents = [](const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
      const auto message = boost::json::parse(line);
      lines.emplace_back(std::string(message.at("content").as_string()).substr(0, 4));
    }
    return lines;
  };
  // Collects message ids in the order printed.
  const auto ids = [](const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
      lines.emplace_back(boost::json::parse(line).at("id").as_string());
    }
    return lines;
  };

  const auto newest = cli({"--json", "read", general, "--limit", "5"});
  ASSERT_EQ(newest.exitCode, 0) << newest.err;
  // The newest five come out oldest first: #56 to #60.
  EXPECT_EQ(contents(newest.out),
            (std::vector<std::string>{"#56:", "#57:", "#58:", "#59:", "#60:"}));
  const auto newestIds = ids(newest.out);

  // Reading before #56 with limit 3 gives the three just older: #53 to #55.
  const auto older = cli({"--json", "read", general, "--before", newestIds[0], "--limit", "3"});
  ASSERT_EQ(older.exitCode, 0) << older.err;
  EXPECT_EQ(contents(older.out), (std::vector<std::string>{"#53:", "#54:", "#55:"}));

  const auto around = cli({"--json", "read", general, "--around", newestIds[0], "--limit", "4"});
  ASSERT_EQ(around.exitCode, 0) << around.err;
  const auto aroundIds = ids(around.out);
  // The page around #56 includes #56 itself, and later messages lie beyond it, so standard error
  // reports that newer ones exist.
  EXPECT_NE(std::find(aroundIds.begin(), aroundIds.end(), newestIds[0]), aroundIds.end());
  EXPECT_NE(around.err.find("newer messages exist"), std::string::npos) << around.err;

  // Text output: one line per message, oldest first, and how far the history goes.
  const auto text = cli({"read", general, "--limit", "2"});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  // Two lines, the last being #60; 58 older messages remain, hence the note on standard error.
  EXPECT_EQ(std::count(text.out.begin(), text.out.end(), '\n'), 2);
  EXPECT_NE(text.out.find(": #60: "), std::string::npos) << text.out;
  EXPECT_EQ(text.err, "older messages exist\n");

  // Each case is a usage error: no channel, a zero or non-numeric limit, --before together with
  // --around, and a non-numeric channel.
  for (const auto& bad :
       std::vector<std::vector<std::string>>{{"read"},
                                             {"read", general, "--limit", "0"},
                                             {"read", general, "--limit", "5x"},
                                             {"read", general, "--before", "1", "--around", "2"},
                                             {"read", "x"}}) {
    EXPECT_EQ(cli(bad).exitCode, 2) << bad.size();
  }
  // #organisers is hidden from Ada: the load fails in one line.
  const auto hidden = cli({"read", "1224691050086400000"});
  EXPECT_EQ(hidden.exitCode, 1);
  EXPECT_TRUE(hidden.err.starts_with("nerix-cli: read: ")) << hidden.err;
}

TEST_F(SessionCliTest, ReactsAndListsPins) {
  discover(instance);
  ASSERT_EQ(cli({"login", "--email", "ada@nerix.test", "--password", "ada-dev-password"}).exitCode,
            0);
  const std::string general = "1224327907246080000";
  // Reads messages through the REST API with the ada token, apart from the CLI, to check what the
  // CLI changed.
  TestHttpClient control(instance.port());
  const auto page =
      control.get("/api/v1/channels/" + general + "/messages?limit=2", testing::ADA_TOKEN).json();
  // The REST page lists the newest message first, so at(0) is #60 and at(1) is the one before it.
  const std::string newest(page.at(0).at("id").as_string());
  const std::string second(page.at(1).at("id").as_string());
  // Maps each emoji name to its count for one message. Every reaction must include the ada
  // account's own (me is true), and a message without reactions gives an empty map.
  const auto reactionsOf = [&](const std::string& id) {
    const auto message =
        control.get("/api/v1/channels/" + general + "/messages/" + id, testing::ADA_TOKEN).json();
    std::map<std::string, std::int64_t> counts;
    if (const auto* list = message.as_object().if_contains("reactions")) {
      for (const auto& reaction : list->as_array()) {
        EXPECT_TRUE(reaction.at("me").as_bool());
        counts[std::string(reaction.at("emoji").at("name").as_string())] =
            reaction.at("count").as_int64();
      }
    }
    return counts;
  };

  // The emoji is passed as raw UTF-8 bytes and echoed unchanged in the confirmation line.
  const auto thumbs = cli({"react", general, newest, "\xF0\x9F\x91\x8D"});
  ASSERT_EQ(thumbs.exitCode, 0) << thumbs.err;
  EXPECT_EQ(thumbs.out, "reacted \xF0\x9F\x91\x8D on " + newest + "\n");
  // name:id names a custom emoji; the JSON result carries the id as the string "42" and the
  // outcome "reacted".
  const auto party = cli({"--json", "react", general, newest, "party:42"});
  ASSERT_EQ(party.exitCode, 0) << party.err;
  const auto line = boost::json::parse(party.out);
  EXPECT_EQ(line.at("emoji").at("id"), "42");
  EXPECT_EQ(line.at("result"), "reacted");
  // Both reactions are present once each.
  EXPECT_EQ(reactionsOf(newest),
            (std::map<std::string, std::int64_t>{{"\xF0\x9F\x91\x8D", 1}, {"party", 1}}));
  // Removing the custom emoji leaves the other reaction untouched.
  ASSERT_EQ(cli({"unreact", general, newest, "party:42"}).exitCode, 0);
  EXPECT_EQ(reactionsOf(newest), (std::map<std::string, std::int64_t>{{"\xF0\x9F\x91\x8D", 1}}));

  // Pins, the newest pin first; none yet says so on the error stream only.
  const auto none = cli({"pins", general});
  ASSERT_EQ(none.exitCode, 0) << none.err;
  EXPECT_EQ(none.out, "");
  // Pinned through REST, the second message first, so newest is the more recent pin.
  for (const auto& id : {second, newest}) {
    ASSERT_EQ(control
                  .request("PUT", "/api/v1/channels/" + general + "/pins/" + id, "",
                           {{"authorization", testing::ADA_TOKEN}})
                  .status,
              204u);
  }
  const auto pins = cli({"pins", general});
  ASSERT_EQ(pins.exitCode, 0) << pins.err;
  EXPECT_EQ(std::count(pins.out.begin(), pins.out.end(), '\n'), 2) << pins.out;
  // Text lines start with the message id and "pinned ", then include the content, here #60.
  EXPECT_TRUE(pins.out.starts_with(newest + "  pinned ")) << pins.out;
  EXPECT_NE(pins.out.find(": #60: "), std::string::npos) << pins.out;
  const auto pinLines = cli({"--json", "pins", general});
  ASSERT_EQ(pinLines.exitCode, 0) << pinLines.err;
  std::istringstream in(pinLines.out);
  std::vector<std::string> pinned;
  for (std::string text; std::getline(in, text);) {
    pinned.emplace_back(boost::json::parse(text).at("message").at("id").as_string());
  }
  // The JSON lines nest each message under "message" and keep the same newest-pin-first order.
  EXPECT_EQ(pinned, (std::vector<std::string>{newest, second}));

  // #organisers is hidden from Ada: refusals in one line, bad arguments with status 2.
  const auto refused = cli({"react", "1224691050086400000", newest, "x"});
  // Reacting in a hidden channel is refused by the service: status 1 and one line under the react
  // prefix.
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_TRUE(refused.err.starts_with("nerix-cli: react: ")) << refused.err;
  EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1);
  const auto hiddenPins = cli({"pins", "1224691050086400000"});
  EXPECT_EQ(hiddenPins.exitCode, 1);
  EXPECT_TRUE(hiddenPins.err.starts_with("nerix-cli: pins: ")) << hiddenPins.err;
  // Each case is a usage error: a missing emoji, a non-numeric channel for unreact, and a missing
  // or non-numeric channel for pins.
  for (const auto& bad : std::vector<std::vector<std::string>>{
           {"react", general, newest}, {"unreact", "x", newest, "y"}, {"pins"}, {"pins", "x"}}) {
    EXPECT_EQ(cli(bad).exitCode, 2) << bad[0];
  }
}

}  // namespace
}  // namespace nerix
