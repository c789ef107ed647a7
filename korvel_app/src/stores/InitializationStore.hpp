#pragma once

#include <boost/json/value.hpp>
#include <memory>
#include <string_view>

#include "lib/ChangeNotifier.hpp"

namespace nerix {

// Whether the client has its first picture of the account: the protected views open only once
// the gateway's READY arrived.
class InitializationStore {
 public:
  enum class State { Loading, Connecting, Ready };

  State state() const { return state_; }
  bool isReady() const { return state_ == State::Ready; }
  // The READY payload while the state is Ready; null otherwise.
  const boost::json::value& readyPayload() const;

  void setConnecting();
  // Takes the whole READY frame; its payload is its "d".
  void setReady(std::shared_ptr<const boost::json::value> frame);
  void reset();

  [[nodiscard]] ChangeNotifier::Subscription subscribe(ChangeNotifier::Listener listener) {
    return changes_.subscribe(std::move(listener));
  }

  static constexpr std::string_view toString(State state) {
    switch (state) {
      case State::Loading:
        return "LOADING";
      case State::Connecting:
        return "CONNECTING";
      case State::Ready:
        return "READY";
    }
    return "LOADING";
  }

 private:
  State state_ = State::Loading;
  std::shared_ptr<const boost::json::value> readyPayload_;
  ChangeNotifier changes_;
};

}  // namespace nerix
