/*
 * Exercises SingleInstance, where one process per identifier and directory holds a lock and a
 * socket, and later launches forward their arguments and working directory to it. The fixture
 * makes `first` primary and wires its receiver so each arriving launch is posted to a
 * HeadlessMainLoop, and is recorded in `received` only when that loop runs. The tests drive a
 * second instance from another thread while pumping the loop, write raw bytes to the socket, or
 * take the lock by hand, and check for the Primary, HandedOver and Unreachable outcomes.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "HeadlessPlatform.hpp"
#include "shell/SingleInstance.hpp"
#include "support/TempDirectory.hpp"

namespace nerix::desktop {
namespace {

using Outcome = SingleInstance::Outcome;

class SingleInstanceTest : public ::testing::Test {
 protected:
  // Must run before any second instance tries to forward; launches reach `received` only once
  // `loop` runs the posted work.
  void startFirst() {
    ASSERT_EQ(first.acquireOrForward({}), Outcome::Primary);
    first.startReceiving(
        [this](std::function<void()> work) { loop.post(std::move(work)); },
        [this](const SingleInstance::Launch& launch) { received.push_back(launch); });
  }

  // Connects to the first instance and sends raw bytes; returns whether an answer came.
  bool sendRaw(const std::string& bytes) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, first.socketPath().c_str());
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
    ::shutdown(fd, SHUT_WR);
    char answer = 0;
    const auto n = ::recv(fd, &answer, 1, 0);  // the receiver closes without answering
    ::close(fd);
    return n == 1;
  }

  nerix::testing::TempDirectory directory;
  // Declared after `directory`, whose path it needs at construction, because members are built in
  // declaration order.
  SingleInstance first{"app.nerix.desktop", directory.path()};
  HeadlessMainLoop loop;
  std::vector<SingleInstance::Launch> received;
};

TEST_F(SingleInstanceTest, HandsTheLaunchOverAndWaitsForTheCallback) {
  startFirst();
  EXPECT_TRUE(std::filesystem::exists(directory.path() / "app.nerix.desktop.sock"));
  EXPECT_TRUE(std::filesystem::exists(directory.path() / "app.nerix.desktop.lock"));
  SingleInstance second("app.nerix.desktop", directory.path());
  std::optional<Outcome> outcome;
  std::thread launcher([&] {
    // An empty argument and a working directory with a space check that both arrive unchanged.
    outcome = second.acquireOrForward({{"a", "nerix://x", ""}, "/work dir"});
  });
  // Runs the loop on this thread so the posted callback fires; the launcher stays blocked in
  // acquireOrForward until then, so it is joined only afterwards.
  ASSERT_TRUE(loop.runUntil([&] { return !received.empty(); }, std::chrono::seconds(10)));
  launcher.join();
  EXPECT_EQ(outcome, Outcome::HandedOver);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].arguments, (std::vector<std::string>{"a", "nerix://x", ""}));
  EXPECT_EQ(received[0].workingDirectory, "/work dir");
}

TEST_F(SingleInstanceTest, AnotherIdentifierIsAnotherInstance) {
  startFirst();
  SingleInstance other("app.nerix.other", directory.path());
  EXPECT_EQ(other.acquireOrForward({}), Outcome::Primary);
}

TEST_F(SingleInstanceTest, MalformedHandOversAreDroppedAndTheReceiverGoesOn) {
  startFirst();
  EXPECT_FALSE(sendRaw(""));
  EXPECT_FALSE(sendRaw(std::string("\x00\x00\x00\x05{\"a\"", 8)));  // cut short
  EXPECT_FALSE(sendRaw(std::string("\x00\x00\x00\x02[]", 6)));      // not a launch
  EXPECT_FALSE(sendRaw(std::string("\x7f\xff\xff\xff", 4)));        // far too long
  const auto wrongType = SingleInstance::encode({{"x"}, "/"});
  // Keeps the first four bytes of a real encoding and fills the rest with spaces of the same
  // length.
  EXPECT_FALSE(sendRaw(wrongType.substr(0, 4) + std::string(wrongType.size() - 4, ' ')));
  // Runs anything the malformed sends posted, so an empty `received` shows that none of them
  // became a launch.
  loop.runPending();
  EXPECT_TRUE(received.empty());
  // A good hand-over still works afterwards.
  SingleInstance second("app.nerix.desktop", directory.path());
  std::optional<Outcome> outcome;
  std::thread launcher([&] { outcome = second.acquireOrForward({{"ok"}, "/"}); });
  ASSERT_TRUE(loop.runUntil([&] { return !received.empty(); }, std::chrono::seconds(10)));
  launcher.join();
  EXPECT_EQ(outcome, Outcome::HandedOver);
}

TEST_F(SingleInstanceTest, ALockWithoutAReceiverIsUnreachable) {
  // A process holds the lock but does not listen (yet): the launch runs as a full instance.
  const auto lockPath = directory.path() / "app.nerix.desktop.lock";
  const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // flock locks on separately opened files conflict even within one process, so `late` finds the
  // lock taken but nothing listening.
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  SingleInstance late("app.nerix.desktop", directory.path());
  EXPECT_EQ(late.acquireOrForward({}), Outcome::Unreachable);
  ::close(fd);
}

TEST_F(SingleInstanceTest, AReceiverThatNeverAnswersIsUnreachableAfterTheTimeOut) {
  startFirst();  // its loop never runs the callback
  SingleInstance second("app.nerix.desktop", directory.path());
  // The loop never runs, so no answer comes and the 50 ms time-out decides.
  EXPECT_EQ(second.acquireOrForward({}, std::chrono::milliseconds(50)), Outcome::Unreachable);
}

TEST_F(SingleInstanceTest, TheLockIsFreeAgainWhenTheFirstInstanceEnds) {
  {
    SingleInstance earlier("app.nerix.desktop", directory.path());
    ASSERT_EQ(earlier.acquireOrForward({}), Outcome::Primary);
  }
  // Leaving the scope ends `earlier`, which removes its socket and frees the lock, so startFirst
  // can become primary again.
  EXPECT_FALSE(std::filesystem::exists(directory.path() / "app.nerix.desktop.sock"));
  startFirst();
}

}  // namespace
}  // namespace nerix::desktop
