#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "lib/Logger.hpp"
#include "lib/NerixError.hpp"

namespace nerix {

// Reads the elements of one event's lists: an element that cannot be read is logged, counted and
// left out, so one bad entry does not cost the rest.
class ElementReader {
 public:
  ElementReader(std::string event, const Logger& logger)
      : event_(std::move(event)), logger_(logger) {}

  // The built element, or nullopt when `build` found it malformed.
  template <typename Build>
  auto read(std::string_view what, Build&& build) -> std::optional<decltype(build())> {
    try {
      return build();
    } catch (const JsonTypeError& error) {
      skip(what, error.what());
      return std::nullopt;
    }
  }

  void skip(std::string_view what, std::string_view why) {
    ++skipped_;
    logger_.warn(event_, ": skipping a malformed ", what, ": ", why);
  }

  std::size_t skipped() const { return skipped_; }

 private:
  std::string event_;
  const Logger& logger_;
  std::size_t skipped_ = 0;
};

}  // namespace nerix
