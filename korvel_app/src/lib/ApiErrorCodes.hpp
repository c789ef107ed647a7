#pragma once

#include <string_view>

// The `code` values of the service's error body; each code's text equals its name.
namespace nerix::ApiErrorCodes {

inline constexpr std::string_view SUDO_MODE_REQUIRED = "SUDO_MODE_REQUIRED";
inline constexpr std::string_view CAPTCHA_REQUIRED = "CAPTCHA_REQUIRED";
inline constexpr std::string_view INVALID_CAPTCHA = "INVALID_CAPTCHA";
inline constexpr std::string_view IP_AUTHORIZATION_REQUIRED = "IP_AUTHORIZATION_REQUIRED";

// True when `code` is one of the codes the service documents.
bool isKnownApiErrorCode(std::string_view code);

}  // namespace nerix::ApiErrorCodes
