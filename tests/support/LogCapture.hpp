/*
 * Swaps the Logger sink for one that appends each line and its level to public vectors, resetting
 * the logger when the capture starts and again when it ends.
 */
#pragma once

#include <string>
#include <vector>

#include "lib/Logger.hpp"

namespace nerix::testing {

// Collects every log line while it lives; restores the default logging afterwards.
class LogCapture {
 public:
  LogCapture() {
    Logger::resetForTesting();
    Logger::setSink([this](LogLevel level, std::string_view line) {
      levels.push_back(level);
      lines.emplace_back(line);
    });
  }
  // Copying is deleted since the sink holds this object's address.
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  ~LogCapture() { Logger::resetForTesting(); }

  std::size_t countContaining(std::string_view text) const {
    std::size_t count = 0;
    for (const auto& line : lines) count += line.find(text) != std::string::npos ? 1 : 0;
    return count;
  }

  std::vector<std::string> lines;
  std::vector<LogLevel> levels;
};

}  // namespace nerix::testing
