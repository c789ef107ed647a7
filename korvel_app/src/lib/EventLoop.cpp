#include "lib/EventLoop.hpp"

#include <boost/asio/post.hpp>

namespace nerix {

EventLoop::EventLoop() : guard_(boost::asio::make_work_guard(context_)) {}

EventLoop::~EventLoop() {
  stop();
}

void EventLoop::start() {
  if (thread_.joinable()) return;
  thread_ = std::thread([this] { context_.run(); });
}

void EventLoop::post(std::function<void()> work) {
  boost::asio::post(context_, std::move(work));
}

void EventLoop::stop() {
  guard_.reset();
  if (thread_.joinable()) {
    if (isLoopThread()) {
      context_.stop();
      thread_.detach();
    } else {
      thread_.join();
    }
  }
}

}  // namespace nerix
