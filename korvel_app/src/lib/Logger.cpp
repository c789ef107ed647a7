/*
 * Backs Logger with one process-wide LogSettings: an atomic global minimum, per-name overrides and
 * the sink under a mutex, and an optional clock. Logger::log filters through isEnabled, and the
 * log_detail append overloads render each argument: JSON goes through a redacted copy and a Secret
 * becomes a placeholder. write formats the line with time, name and level, runs redactSecrets over
 * the message, then hands it to the sink or to standard error.
 */
#include "lib/Logger.hpp"

#include <atomic>
#include <boost/json/serialize.hpp>
#include <charconv>
#include <cmath>
#include <ctime>
#include <iostream>
#include <map>
#include <mutex>

#include "lib/Clock.hpp"
#include "lib/HttpResponseError.hpp"
#include "lib/LogRedaction.hpp"
#include "lib/NerixError.hpp"
#include "snowflake/SnowflakeGenerator.hpp"

namespace nerix {
namespace {

struct LogSettings {
  std::atomic<int> globalMinimum{static_cast<int>(LogLevel::Info)};
  // Lets isEnabled skip the mutex when no override exists, which is the common case.
  std::atomic<bool> hasOverrides{false};
  std::atomic<const Clock*> clock{nullptr};
  std::mutex mutex;  // guards overrides and sink
  std::map<std::string, LogLevel, std::less<>> overrides;
  LogSink sink;
};

LogSettings& settings() {
  static LogSettings instance;
  return instance;
}

void writeToStandardError(LogLevel, std::string_view line) {
  std::cerr.write(line.data(), static_cast<std::streamsize>(line.size()));
  std::cerr.put('\n');
}

// Copies a payload with the values of credential members masked.
boost::json::value redactedCopy(const boost::json::value& value) {
  if (const auto* object = value.if_object()) {
    boost::json::object copy;
    for (const auto& [key, member] : *object) {
      // A "code" holding a number is always hidden, a string only when it isn't a known error
      // code; null members are kept as null, so the payload's shape survives.
      const bool hide =
          isSensitiveName(key) ||
          (key == "code" && member.is_string() && isSensitiveCode(member.get_string())) ||
          (key == "code" && member.is_number());
      copy[key] = hide && !member.is_null() ? boost::json::value(REDACTED) : redactedCopy(member);
    }
    return copy;
  }
  if (const auto* array = value.if_array()) {
    boost::json::array copy;
    for (const auto& element : *array) copy.push_back(redactedCopy(element));
    return copy;
  }
  return value;
}

}  // namespace

namespace log_detail {

void append(Line& line, std::string_view text) {
  line.text.append(text);
}
void append(Line& line, bool value) {
  line.text.append(value ? "true" : "false");
}
void append(Line& line, std::int64_t value) {
  line.text.append(std::to_string(value));
}
void append(Line& line, std::uint64_t value) {
  line.text.append(std::to_string(value));
}
void append(Line& line, double value) {
  char buffer[32];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  // If to_chars fails, nothing is appended after the separator.
  line.text.append(buffer, error == std::errc{} ? end : buffer);
}
void append(Line& line, const Snowflake& id) {
  line.text.append(id.toString());
}
void append(Line& line, const Secret&) {
  line.text.append(REDACTED);
}

void append(Line& line, const std::exception& error) {
  // NerixError subclasses gain their name() and ": " before the message.
  if (const auto* named = dynamic_cast<const NerixError*>(&error)) {
    line.text.append(named->name()).append(": ");
  }
  line.text.append(error.what());
}

void append(Line& line, const std::exception_ptr& error) {
  if (!error) {
    line.text.append("null");
    return;
  }
  try {
    // Rethrowing is the only way to reach the exception inside an exception_ptr; a non-std
    // exception prints "unknown error".
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    append(line, e);
  } catch (...) {
    line.text.append("unknown error");
  }
}

void append(Line& line, const boost::json::value& value) {
  line.text.append(boost::json::serialize(redactedCopy(value)));
}

bool isNotFoundError(const std::exception& error) {
  const auto* http = dynamic_cast<const HttpResponseError*>(&error);
  return http && http->status() == 404;
}

bool isNotFoundError(const std::exception_ptr& error) {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return isNotFoundError(e);
  } catch (...) {
    return false;
  }
}

}  // namespace log_detail

Logger Logger::child(std::string_view childName) const {
  return Logger(name_ + ":" + std::string(childName));
}

void Logger::setMinimumLevel(std::optional<LogLevel> level) const {
  auto& s = settings();
  const std::lock_guard lock(s.mutex);
  if (level) {
    s.overrides[name_] = *level;
  } else {
    s.overrides.erase(name_);
  }
  // Kept in step with the table so isEnabled's lock-free check stays accurate.
  s.hasOverrides = !s.overrides.empty();
}

bool Logger::isEnabled(LogLevel level) const {
  if (level == LogLevel::Silent) return false;
  auto& s = settings();
  // Overrides are found only by exact name, so a child "Parent:Sub" doesn't inherit an override
  // set on "Parent".
  if (s.hasOverrides.load(std::memory_order_relaxed)) {
    const std::lock_guard lock(s.mutex);
    if (const auto it = s.overrides.find(name_); it != s.overrides.end()) {
      // An override replaces the global minimum even when it is lower, e.g. Debug on one logger
      // while the global minimum is Warn.
      return level >= it->second;
    }
  }
  return static_cast<int>(level) >= s.globalMinimum.load(std::memory_order_relaxed);
}

std::string Logger::formatLine(LogLevel level, std::string_view message) const {
  const Clock* clock = settings().clock.load();
  const std::int64_t nowMs = clock ? clock->nowMs() : systemNowMs();
  // Milliseconds are cut to whole seconds; localtime_r writes into the caller's tm rather than
  // shared static storage.
  const std::time_t seconds = static_cast<std::time_t>(nowMs / 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  char time[16];
  std::snprintf(time, sizeof time, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);

  std::string line;
  line.reserve(message.size() + name_.size() + 24);
  line.append("[").append(time).append("] [").append(name_).append("] [");
  line.append(logLevelName(level)).append("] ");
  // Only the message is redacted; the time, name and level are added around it.
  line.append(redactSecrets(message));
  return line;
}

void Logger::write(LogLevel level, std::string_view message) const {
  const auto line = formatLine(level, message);
  auto& s = settings();
  // The lock serialises sink calls and keeps setSink from replacing the sink during a call.
  const std::lock_guard lock(s.mutex);
  if (s.sink) {
    s.sink(level, line);
  } else {
    writeToStandardError(level, line);
  }
}

void Logger::setGlobalMinimum(LogLevel level) {
  settings().globalMinimum = static_cast<int>(level);
}

LogLevel Logger::globalMinimum() {
  return static_cast<LogLevel>(settings().globalMinimum.load());
}

void Logger::setSink(LogSink sink) {
  auto& s = settings();
  const std::lock_guard lock(s.mutex);
  s.sink = std::move(sink);
}

void Logger::setClock(const Clock* clock) {
  settings().clock = clock;
}

void Logger::resetForTesting() {
  auto& s = settings();
  {
    const std::lock_guard lock(s.mutex);
    s.overrides.clear();
    s.hasOverrides = false;
    s.sink = nullptr;
  }
  // The clock and the minimum are atomics, so they are reset outside the lock.
  s.clock = nullptr;
  s.globalMinimum = static_cast<int>(LogLevel::Info);
}

}  // namespace nerix
