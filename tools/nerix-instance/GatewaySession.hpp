#pragma once

#include <boost/json/value.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "InstanceModel.hpp"

namespace nerix::instance {

// One gateway session: whose it is, its dispatch sequence and the recent dispatches kept for a
// resume. It outlives its socket so that a client that lost the connection can resume.
class GatewaySession {
 public:
  GatewaySession(std::string id, Snowflake userId);

  [[nodiscard]] const std::string& id() const { return id_; }
  [[nodiscard]] Snowflake userId() const { return userId_; }
  [[nodiscard]] std::int64_t sequence() const { return sequence_; }

  // Numbers a dispatch, keeps it for replay and returns the frame text.
  std::string dispatch(std::string_view event, boost::json::value data);
  // The kept frames after `sequence`, oldest first; nothing when `sequence` is ahead of the
  // session or older than what is kept (then a resume is impossible).
  [[nodiscard]] std::optional<std::vector<std::string>> framesAfter(std::int64_t sequence) const;

  static constexpr std::size_t kKeptDispatches = 1000;

 private:
  struct Kept {
    std::int64_t sequence;
    std::string frame;
    // READY and RESUMED belong to the connection that got them; a resume never replays them.
    bool replay;
  };
  std::string id_;
  Snowflake userId_;
  std::int64_t sequence_ = 0;
  std::deque<Kept> kept_;
};

}  // namespace nerix::instance
