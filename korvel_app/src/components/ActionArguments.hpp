#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "snowflake/Snowflake.hpp"

namespace nerix::ActionArguments {

// One of the page's actions: its arguments in, its outcome out.
using Action = std::function<boost::asio::awaitable<boost::json::value>(boost::json::value args)>;
// Registers an action under its name.
using ActionTable = std::function<void(std::string, Action)>;
// An action that finishes at once.
Action now(std::function<boost::json::value(const boost::json::value&)> handler);

// Readers of the arguments of the page's actions; each throws a ValidationError naming the action
// and the member that is wrong.

// The arguments object; null reads as an empty object.
const boost::json::object& argumentsOf(const boost::json::value& args, std::string_view action);
std::string requireText(const boost::json::object& args, std::string_view action,
                        std::string_view key);
// False when absent.
bool optionalFlag(const boost::json::object& args, std::string_view action, std::string_view key);
Snowflake requireId(const boost::json::object& args, std::string_view action, std::string_view key);
// A whole number from 0 up, as a value of its own (an element of a list); `what` names it.
std::uint64_t requireCountValue(const boost::json::value& value, std::string_view action,
                                std::string_view what);
// A whole number from 0 up.
std::uint64_t requireCount(const boost::json::object& args, std::string_view action,
                           std::string_view key);
boost::json::value ok();

}  // namespace nerix::ActionArguments
