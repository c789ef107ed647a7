/*
 * Validates the JSON arguments of page actions. Each reader either returns the typed value or
 * throws a ValidationError whose text has the form "action: key must be what". now wraps a plain
 * function as an awaitable action that finishes at once.
 */
#include "components/ActionArguments.hpp"

#include <cmath>

#include "lib/NerixError.hpp"

namespace nerix::ActionArguments {

using boost::json::object;
using boost::json::value;

namespace {

// Example: invalid("send", "channelId", "an id") gives "send: channelId must be an id".
ValidationError invalid(std::string_view action, std::string_view key, std::string_view what) {
  std::string text(action);
  text.append(": ").append(key).append(" must be ").append(what);
  return ValidationError(text);
}

}  // namespace

const object& argumentsOf(const value& args, std::string_view action) {
  if (args.is_null()) {
    // A function-local static, so the returned reference stays valid after the call.
    static const object empty;
    return empty;
  }
  if (!args.is_object()) {
    throw ValidationError(std::string(action) + ": arguments must be an object");
  }
  return args.get_object();
}

std::string requireText(const object& args, std::string_view action, std::string_view key) {
  const auto* member = args.if_contains(key);
  // An absent member and a non-string member raise the same error; an empty string is accepted.
  if (!member || !member->is_string()) throw invalid(action, key, "text");
  return std::string(member->get_string());
}

bool optionalFlag(const object& args, std::string_view action, std::string_view key) {
  const auto* member = args.if_contains(key);
  if (!member) return false;
  // Null counts as present, so an explicit null throws instead of reading as false.
  if (!member->is_bool()) throw invalid(action, key, "true or false");
  return member->get_bool();
}

Snowflake requireId(const object& args, std::string_view action, std::string_view key) {
  // The text is read first, so a non-string member reports "must be text" before any parse is
  // tried.
  const auto text = requireText(args, action, key);
  const auto id = Snowflake::parse(text);
  if (!id) throw invalid(action, key, "an id");
  return *id;
}

std::uint64_t requireCountValue(const value& member, std::string_view action,
                                std::string_view what) {
  // JSON numbers can arrive as int64, uint64 or double, and each kind is tried in turn. A negative
  // int64 falls through to the error.
  if (const auto* whole = member.if_int64(); whole && *whole >= 0) {
    return static_cast<std::uint64_t>(*whole);
  }
  if (const auto* unsignedWhole = member.if_uint64()) return *unsignedWhole;
  if (const auto* real = member.if_double();
      real && *real >= 0 && std::floor(*real) == *real && *real < 9e15) {
    return static_cast<std::uint64_t>(*real);
  }
  throw invalid(action, what, "a whole number from 0 up");
}

std::uint64_t requireCount(const object& args, std::string_view action, std::string_view key) {
  const auto* member = args.if_contains(key);
  if (!member) throw invalid(action, key, "a whole number from 0 up");
  return requireCountValue(*member, action, key);
}

Action now(std::function<value(const value&)> handler) {
  // The coroutine takes args by value, so the value lives in its frame while the handler reads it
  // by reference.
  return [handler = std::move(handler)](value args) -> boost::asio::awaitable<value> {
    co_return handler(args);
  };
}

value ok() {
  // The shared success reply, {"ok": true}.
  return object{{"ok", true}};
}

}  // namespace nerix::ActionArguments
