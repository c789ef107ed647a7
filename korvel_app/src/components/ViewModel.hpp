#pragma once

#include <boost/json/object.hpp>
#include <cstdint>
#include <string>

#include "components/ViewSink.hpp"
#include "lib/Scheduler.hpp"
#include "lib/TimerHandle.hpp"

namespace nerix {

// One part of the screen as plain JSON. A view model observes stores and calls `invalidate()`
// when something it shows may have changed; it publishes at most once per frame, and only when
// what it shows did change.
class ViewModel {
 public:
  // About one frame of a 60 Hz display.
  static constexpr std::int64_t FRAME_MS = 16;

  ViewModel(std::string name, Scheduler& scheduler, ViewSink& sink);
  virtual ~ViewModel() = default;
  ViewModel(const ViewModel&) = delete;
  ViewModel& operator=(const ViewModel&) = delete;

  const std::string& name() const { return name_; }
  // What the view shows now, for a page that starts (or starts again) and for tests.
  virtual boost::json::object snapshot() const = 0;
  // Sends the whole view now, whatever was sent before (a page that joined late).
  void republish();
  // Publishes now instead of at the end of the frame (tests, a page's first request).
  void flush();
  std::uint64_t publishCount() const { return publishCount_; }

 protected:
  void invalidate();
  // The update for the page given the last snapshot sent; a whole snapshot by default. A long
  // list overrides it to send row changes.
  virtual boost::json::object update(const boost::json::object* previous,
                                     const boost::json::object& current) const;

 private:
  void publish(bool force);

  std::string name_;
  Scheduler& scheduler_;
  ViewSink& sink_;
  TimerHandle frame_;
  boost::json::object lastSnapshot_;
  bool published_ = false;
  std::uint64_t publishCount_ = 0;
};

}  // namespace nerix
