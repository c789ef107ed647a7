#pragma once

#include <optional>
#include <string>
#include <string_view>

// Where a sign-in may send the user afterwards.
namespace nerix::RedirectUtils {

// `target` when it is a path of this origin: it starts with a single "/" and is neither "//…"
// nor "/\…" (both of which a browser reads as another host); "/" otherwise.
std::string sameOriginPath(const std::optional<std::string>& target);

// The value of `name` in a query or fragment text ("a=1&token=x", with or without a leading
// "?" or "#"), percent-decoded; nullopt when absent.
std::optional<std::string> parameter(std::string_view queryOrFragment, std::string_view name);

}  // namespace nerix::RedirectUtils
