/*
 * Requests are coalesced through shared state that the posted handler also holds, so a queued run
 * can outlive the task and checks alive before running work.
 */
#include "lib/CoalescedTask.hpp"

#include <boost/asio/post.hpp>

namespace nerix {

CoalescedTask::CoalescedTask(boost::asio::any_io_executor executor, std::function<void()> work)
    : executor_(std::move(executor)), state_(std::make_shared<State>()) {
  state_->work = std::move(work);
}

CoalescedTask::~CoalescedTask() {
  state_->alive = false;
}

void CoalescedTask::request() {
  if (state_->queued) return;
  state_->queued = true;
  boost::asio::post(executor_, [state = state_] {
    if (!state->alive) return;
    // Cleared before work runs, so a request made inside work queues a fresh run.
    state->queued = false;
    state->work();
  });
}

}  // namespace nerix
