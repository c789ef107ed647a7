#include "stores/InitializationStore.hpp"

namespace nerix {

void InitializationStore::setConnecting() {
  state_ = State::Connecting;
  readyPayload_.reset();
  changes_.notifyChanged();
}

void InitializationStore::setReady(std::shared_ptr<const boost::json::value> payload) {
  state_ = State::Ready;
  readyPayload_ = std::move(payload);
  changes_.notifyChanged();
}

void InitializationStore::reset() {
  state_ = State::Loading;
  readyPayload_.reset();
  changes_.notifyChanged();
}

}  // namespace nerix
