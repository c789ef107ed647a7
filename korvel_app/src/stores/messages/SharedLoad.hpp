#pragma once

#include <boost/asio/awaitable.hpp>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "records/MessageRecord.hpp"

namespace nerix {

// A running history request that identical loads wait on instead of sending their own.
class SharedLoad {
 public:
  // Completes with the load's messages once it finished. Not a coroutine: the waiter is
  // registered by a plain operation that completes later, on the waiter's own executor.
  static boost::asio::awaitable<std::vector<MessageRecordPtr>> wait(
      std::shared_ptr<SharedLoad> load);
  // Wakes every waiter with `messages`; later waiters get them at once.
  void finish(std::vector<MessageRecordPtr> messages);

 private:
  bool done_ = false;
  std::vector<MessageRecordPtr> result_;
  std::deque<std::function<void()>> waiters_;
};

}  // namespace nerix
