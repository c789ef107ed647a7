#include "lib/CoroutineScope.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/system/system_error.hpp>
#include <map>

#include "lib/NerixError.hpp"

namespace nerix {

namespace asio = boost::asio;

struct CoroutineScope::State {
  explicit State(Logger scopeLogger) : logger(std::move(scopeLogger)) {}
  Logger logger;
  std::uint64_t nextId = 0;
  // Each running coroutine's cancellation signal, by id; a coroutine removes its entry when it
  // ends.
  std::map<std::uint64_t, std::unique_ptr<asio::cancellation_signal>> running;
};

CoroutineScope::CoroutineScope(asio::any_io_executor executor, Logger logger)
    : executor_(std::move(executor)), state_(std::make_shared<State>(std::move(logger))) {}

CoroutineScope::~CoroutineScope() {
  cancelAll();
  if (state_->running.empty()) return;
  // Outside the loop's handlers the loop can be run until the cancelled coroutines ended.
  const auto* loop = executor_.target<asio::io_context::executor_type>();
  if (loop && !loop->running_in_this_thread()) {
    auto& context = loop->context();
    // Bounded: a coroutine that ignores its cancellation must not hang the program's exit.
    for (int round = 0; round < 100000 && !state_->running.empty(); ++round) {
      if (context.stopped()) context.restart();
      context.poll();
    }
  }
  if (!state_->running.empty()) {
    state_->logger.warn(state_->running.size(),
                        " coroutines were still running when their owner went");
  }
}

void CoroutineScope::spawn(std::string what, asio::awaitable<void> work) {
  const auto id = state_->nextId++;
  auto& signal =
      *state_->running.emplace(id, std::make_unique<asio::cancellation_signal>()).first->second;
  asio::co_spawn(executor_, std::move(work),
                 asio::bind_cancellation_slot(signal.slot(), [state = state_, executor = executor_,
                                                              id, what = std::move(what)](
                                                                 std::exception_ptr error) {
                   if (const auto found = state->running.find(id); found != state->running.end()) {
                     // A cancellation emitted just before the coroutine ended may still be on its
                     // way to the coroutine (co_spawn forwards it through the executor, into the
                     // handler the signal owns): the signal goes only after that work has run.
                     asio::post(executor, [signal = std::move(found->second)] {});
                     state->running.erase(found);
                   }
                   if (error && !isCancellation(error)) state->logger.error(what, ": ", error);
                 }));
}

void CoroutineScope::cancelAll() {
  // Emitting may complete handlers that erase entries: emit over a copy of the ids.
  std::vector<std::uint64_t> ids;
  ids.reserve(state_->running.size());
  for (const auto& [id, signal] : state_->running) ids.push_back(id);
  for (const auto id : ids) {
    if (const auto found = state_->running.find(id); found != state_->running.end()) {
      found->second->emit(asio::cancellation_type::terminal);
    }
  }
}

std::size_t CoroutineScope::running() const {
  return state_->running.size();
}

bool CoroutineScope::isCancellation(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const AbortError&) {
    return true;
  } catch (const boost::system::system_error& failure) {
    return failure.code() == asio::error::operation_aborted;
  } catch (...) {
    return false;
  }
}

}  // namespace nerix
