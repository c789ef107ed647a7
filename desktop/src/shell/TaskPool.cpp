/*
 * Queues tasks on the pool's threads; post never waits for them.
 */
#include "shell/TaskPool.hpp"

#include <boost/asio/post.hpp>

namespace nerix::desktop {

void TaskPool::post(std::function<void()> task) {
  boost::asio::post(pool_, std::move(task));
}

}  // namespace nerix::desktop
