#include "lib/EventLoop.hpp"

#include <boost/asio/post.hpp>
#include <stdexcept>

#include "lib/Logger.hpp"

namespace nerix {

namespace {
const Logger kLogger("EventLoop");

// The edge of the loop's own thread: a handler's escaped error is logged and the loop goes on
// until `run` returns by itself.
template <typename Run>
void runLogged(Run run) {
  for (;;) {
    try {
      run();
      return;
    } catch (const std::exception& error) {
      kLogger.error("Unhandled error on the event loop:", error.what());
    }
  }
}
}  // namespace

EventLoop::~EventLoop() {
  stop();
}

void EventLoop::runUntil(const std::function<bool()>& done) {
  bool idle = false;
  while (!done()) {
    if (context_.stopped()) context_.restart();
    if (context_.run_one() > 0) {
      idle = false;
      continue;
    }
    // Nothing ran: a handler stopped the loop (run on), or no work is left, so nothing could
    // make `done` hold any more.
    if (idle) throw std::logic_error("the event loop ran out of work before its goal was reached");
    idle = true;
  }
}

void EventLoop::run(boost::asio::awaitable<void> work) {
  std::exception_ptr failure;
  bool finished = false;
  boost::asio::co_spawn(context_, std::move(work), [&](std::exception_ptr error) {
    failure = error;
    finished = true;
  });
  runUntil([&] { return finished; });
  if (failure) std::rethrow_exception(failure);
}

void EventLoop::drain(std::chrono::milliseconds grace) {
  context_.restart();
  context_.run_for(grace);
}

void EventLoop::start(std::function<void()> atExit) {
  if (thread_.joinable()) return;
  atExit_ = std::move(atExit);
  guard_.emplace(executor_);
  thread_ = std::thread([this] { runOnThread(); });
}

void EventLoop::post(std::function<void()> work) {
  boost::asio::post(context_, std::move(work));
}

void EventLoop::stop(std::optional<std::chrono::milliseconds> grace) {
  if (!thread_.joinable()) return;
  if (std::this_thread::get_id() == thread_.get_id()) {
    throw std::logic_error("the event loop cannot stop from its own thread");
  }
  post([this, grace] {
    guard_.reset();
    if (!grace) return;  // the loop ends once no work is left
    grace_ = grace;
    context_.stop();
  });
  thread_.join();
}

bool EventLoop::isLoopThread() const {
  return executor_.running_in_this_thread();
}

void EventLoop::runOnThread() {
  runLogged([this] { context_.run(); });
  if (grace_) {
    context_.restart();
    const auto deadline = std::chrono::steady_clock::now() + *grace_;
    runLogged([this, deadline] { context_.run_until(deadline); });
  }
  if (atExit_) atExit_();
}

}  // namespace nerix
