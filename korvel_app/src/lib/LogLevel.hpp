/*
 * Orders log severities so that comparing a level numerically against a minimum decides what is
 * written, and names each level for the line prefix.
 */
#pragma once

#include <optional>
#include <string_view>

namespace nerix {

enum class LogLevel { Trace = 0, Debug = 1, Info = 2, Warn = 3, Error = 4, Fatal = 5, Silent = 6 };

constexpr std::string_view logLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Trace:
      return "Trace";
    case LogLevel::Debug:
      return "Debug";
    case LogLevel::Info:
      return "Info";
    case LogLevel::Warn:
      return "Warn";
    case LogLevel::Error:
      return "Error";
    case LogLevel::Fatal:
      return "Fatal";
    case LogLevel::Silent:
      return "Silent";
  }
  // Reached only for values outside the enumerators.
  return "Info";
}

}  // namespace nerix
