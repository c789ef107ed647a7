/*
 * Numbers each dispatch of a session and keeps the most recent 1000 frame texts. A resume can then
 * replay what the client missed after the last sequence it saw.
 */
#include "GatewaySession.hpp"

#include <boost/json/serialize.hpp>

#include "GatewayFrames.hpp"

namespace nerix::instance {

GatewaySession::GatewaySession(std::string id, Snowflake userId)
    : id_(std::move(id)), userId_(userId) {}

std::string GatewaySession::dispatch(std::string_view event, boost::json::value data) {
  // The sequence starts at 0, so the first dispatch is numbered 1.
  ++sequence_;
  std::string frame = dispatchFrame(event, std::move(data), sequence_);
  kept_.push_back(Kept{sequence_, frame, event != "READY" && event != "RESUMED"});
  // Only the oldest entry is dropped, so kept_ stays a contiguous run of sequences ending at
  // sequence_.
  if (kept_.size() > kKeptDispatches) kept_.pop_front();
  return frame;
}

std::optional<std::vector<std::string>> GatewaySession::framesAfter(std::int64_t sequence) const {
  // Asking at exactly sequence_ gives an empty list, meaning there is nothing to replay.
  if (sequence < 0 || sequence > sequence_) return std::nullopt;
  // Everything after `sequence` must still be kept.
  if (sequence < sequence_ && (kept_.empty() || kept_.front().sequence > sequence + 1)) {
    // Example: with sequence_ 1500 and 501..1500 kept, a resume from 499 fails because 501 > 500.
    // A resume from 500 replays 501..1500.
    return std::nullopt;
  }
  std::vector<std::string> frames;
  for (const auto& kept : kept_) {
    // READY and RESUMED still count in the numbering but are left out of the replay.
    if (kept.sequence > sequence && kept.replay) frames.push_back(kept.frame);
  }
  return frames;
}

}  // namespace nerix::instance
