/*
 * Coalesces a view's invalidations into at most one publish per frame: invalidate arms a single
 * timer, flush and republish cancel it and publish at once, and publish sends a snapshot only when
 * it differs from the last one sent, unless forced.
 */
#include "components/ViewModel.hpp"

namespace nerix {

ViewModel::ViewModel(std::string name, Scheduler& scheduler, ViewSink& sink)
    : name_(std::move(name)), scheduler_(scheduler), sink_(sink) {}

void ViewModel::invalidate() {
  // A timer already waiting will pick up this change too, so a burst of invalidations within one
  // frame costs a single snapshot.
  if (frame_.isPending()) return;
  frame_ = scheduler_.schedule(FRAME_MS, [this] { publish(false); });
}

void ViewModel::flush() {
  frame_.cancel();
  publish(false);
}

void ViewModel::republish() {
  frame_.cancel();
  publish(true);
}

boost::json::object ViewModel::update(const boost::json::object*,
                                      const boost::json::object& current) const {
  return current;
}

void ViewModel::publish(bool force) {
  auto current = snapshot();
  if (!force && published_ && current == lastSnapshot_) return;
  // A first or forced publish passes no previous snapshot, so an overriding update has nothing to
  // diff against.
  auto message = update(force || !published_ ? nullptr : &lastSnapshot_, current);
  message["view"] = name_;
  lastSnapshot_ = std::move(current);
  published_ = true;
  ++publishCount_;
  sink_.publish(std::move(message));
}

}  // namespace nerix
