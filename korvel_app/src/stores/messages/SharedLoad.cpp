/*
 * Lets several coroutines await one history load instead of each sending its own. wait parks a
 * wake callback in waiters_ until finish stores the messages and runs every parked callback. Each
 * waiter resumes through a post to its own handler's executor with the stored result, and a waiter
 * that arrives after finish is posted at once.
 */
#include "stores/messages/SharedLoad.hpp"

#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace nerix {

namespace asio = boost::asio;

asio::awaitable<std::vector<MessageRecordPtr>> SharedLoad::wait(std::shared_ptr<SharedLoad> load) {
  return asio::async_initiate<decltype(asio::use_awaitable), void(std::vector<MessageRecordPtr>)>(
      [load](auto handler) {
        auto executor = asio::get_associated_executor(handler);
        // The handler is kept behind a shared_ptr because std::function needs a copyable callable
        // and the handler need not be copyable.
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        auto wake = [shared, executor, load] {
          asio::post(executor, [shared, load] { (*shared)(load->result_); });
        };
        if (load->done_) {
          wake();
        } else {
          load->waiters_.push_back(std::move(wake));
        }
      },
      asio::use_awaitable);
}

void SharedLoad::finish(std::vector<MessageRecordPtr> messages) {
  done_ = true;
  result_ = std::move(messages);
  // Moving the list out leaves waiters_ empty before any callback runs.
  auto pending = std::move(waiters_);
  waiters_.clear();
  for (auto& wake : pending) wake();
}

}  // namespace nerix
