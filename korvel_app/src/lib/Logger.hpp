#pragma once

#include <boost/json/value.hpp>
#include <concepts>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lib/LogLevel.hpp"
#include "snowflake/Snowflake.hpp"

namespace nerix {

class AppStorage;
class Clock;

// Wraps a value that must never appear in a log line; it prints as "[redacted]".
struct Secret {
  std::string_view value;
};

// Where finished lines go. The default writes to standard error.
using LogSink = std::function<void(LogLevel level, std::string_view line)>;

namespace log_detail {

struct Line {
  std::string text;
  void separate() {
    if (!text.empty()) text += ' ';
  }
};

void append(Line& line, std::string_view text);
void append(Line& line, bool value);
void append(Line& line, std::int64_t value);
void append(Line& line, std::uint64_t value);
void append(Line& line, double value);
void append(Line& line, const std::exception& error);
void append(Line& line, const std::exception_ptr& error);
void append(Line& line, const boost::json::value& value);
void append(Line& line, const Snowflake& id);
void append(Line& line, const Secret& secret);

template <typename T>
void appendArgument(Line& line, const T& value) {
  line.separate();
  if constexpr (std::is_same_v<T, bool>) {
    append(line, value);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    append(line, static_cast<std::int64_t>(value));
  } else if constexpr (std::is_integral_v<T>) {
    append(line, static_cast<std::uint64_t>(value));
  } else if constexpr (std::is_floating_point_v<T>) {
    append(line, static_cast<double>(value));
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    append(line, std::string_view(value));
  } else if constexpr (std::is_base_of_v<std::exception, T>) {
    append(line, static_cast<const std::exception&>(value));
  } else if constexpr (std::is_constructible_v<boost::json::value, const T&> &&
                       !std::is_same_v<T, Snowflake> && !std::is_same_v<T, Secret> &&
                       !std::is_same_v<T, std::exception_ptr>) {
    append(line, boost::json::value(value));
  } else {
    append(line, value);
  }
}

// True when the argument is an HTTP response error with status 404.
bool isNotFoundError(const std::exception& error);
bool isNotFoundError(const std::exception_ptr& error);
template <typename T>
bool isNotFoundArgument(const T& value) {
  if constexpr (std::is_base_of_v<std::exception, T> || std::is_same_v<T, std::exception_ptr>) {
    return isNotFoundError(value);
  } else {
    return false;
  }
}

}  // namespace log_detail

// A named logger. Lines read "[HH:MM:SS] [Name] [Level] arguments…" in local time; credentials are
// masked in every line. Loggers are cheap values; minimum levels live in a process-wide table.
class Logger {
 public:
  explicit Logger(std::string name) : name_(std::move(name)) {}

  const std::string& name() const { return name_; }
  // A logger named parent + ":" + child.
  Logger child(std::string_view childName) const;

  // Overrides the global minimum for loggers of this name; nullopt removes the override.
  void setMinimumLevel(std::optional<LogLevel> level) const;
  bool isEnabled(LogLevel level) const;

  template <typename... Args>
  void log(LogLevel level, const Args&... args) const {
    // A 404 is an expected answer for many lookups: it is logged at Debug, not Error.
    if (level == LogLevel::Error && (log_detail::isNotFoundArgument(args) || ...)) {
      level = LogLevel::Debug;
    }
    if (!isEnabled(level)) return;
    log_detail::Line line;
    (log_detail::appendArgument(line, args), ...);
    write(level, line.text);
  }

  template <typename... Args>
  void trace(const Args&... args) const {
    log(LogLevel::Trace, args...);
  }
  template <typename... Args>
  void debug(const Args&... args) const {
    log(LogLevel::Debug, args...);
  }
  template <typename... Args>
  void info(const Args&... args) const {
    log(LogLevel::Info, args...);
  }
  template <typename... Args>
  void warn(const Args&... args) const {
    log(LogLevel::Warn, args...);
  }
  template <typename... Args>
  void error(const Args&... args) const {
    log(LogLevel::Error, args...);
  }
  template <typename... Args>
  void fatal(const Args&... args) const {
    log(LogLevel::Fatal, args...);
  }

  // Process-wide settings.
  static void setGlobalMinimum(LogLevel level);
  static LogLevel globalMinimum();
  // Debug when the stored "debugLoggingEnabled" is "true", otherwise Info.
  static void applyStoredDebugSetting(const AppStorage& storage);
  static void setSink(LogSink sink);
  // The clock whose local time starts each line; nullptr for the system clock.
  static void setClock(const Clock* clock);
  // Clears overrides, sink and clock (tests start from a clean slate).
  static void resetForTesting();

  // The complete line for a message, as the sink receives it.
  std::string formatLine(LogLevel level, std::string_view message) const;

 private:
  void write(LogLevel level, std::string_view message) const;

  std::string name_;
};

}  // namespace nerix
