/*
 * Tracks the start-up state and, while Ready, holds the READY frame. Each setter notifies
 * listeners even when the state is unchanged.
 */
#include "stores/InitializationStore.hpp"

#include <boost/json/object.hpp>

namespace nerix {

const boost::json::value& InitializationStore::readyPayload() const {
  static const boost::json::value none;
  // A missing frame, a non-object frame or one without "d" all return the static null value, so
  // the returned reference stays valid.
  if (!readyPayload_ || !readyPayload_->is_object()) return none;
  const auto* data = readyPayload_->as_object().if_contains("d");
  return data ? *data : none;
}

void InitializationStore::setConnecting() {
  state_ = State::Connecting;
  readyPayload_.reset();
  changes_.notifyChanged();
}

void InitializationStore::setReady(std::shared_ptr<const boost::json::value> frame) {
  state_ = State::Ready;
  readyPayload_ = std::move(frame);
  changes_.notifyChanged();
}

void InitializationStore::reset() {
  state_ = State::Loading;
  readyPayload_.reset();
  changes_.notifyChanged();
}

}  // namespace nerix
