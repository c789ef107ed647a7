#pragma once

#include <boost/json/object.hpp>
#include <cstdint>
#include <optional>

namespace nerix::updater {

// One progress message of a download: "Started" (with the size when the server gives it), then
// "Progress" per piece received, then "Finished".
struct DownloadEvent {
  enum class Kind { Started, Progress, Finished };
  Kind kind = Kind::Started;
  std::optional<std::uint64_t> contentLength;  // Started
  std::uint64_t chunkLength = 0;               // Progress

  // {"event": "Started", "data": {"contentLength": n or null}}, {"event": "Progress", "data":
  // {"chunkLength": n}} or {"event": "Finished"}.
  boost::json::object toJson() const {
    boost::json::object message;
    switch (kind) {
      case Kind::Started: {
        message["event"] = "Started";
        boost::json::object data;
        if (contentLength) {
          data["contentLength"] = *contentLength;
        } else {
          data["contentLength"] = nullptr;
        }
        message["data"] = std::move(data);
        break;
      }
      case Kind::Progress:
        message["event"] = "Progress";
        message["data"] = boost::json::object{{"chunkLength", chunkLength}};
        break;
      case Kind::Finished:
        message["event"] = "Finished";
        break;
    }
    return message;
  }
};

}  // namespace nerix::updater
