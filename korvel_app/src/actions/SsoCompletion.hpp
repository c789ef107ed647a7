#pragma once

#include <optional>
#include <string>

namespace nerix {

// The session a completed single sign-on opened, and where the user wanted to go.
struct SsoCompletion {
  std::string token;
  std::string userId;
  std::optional<std::string> redirectTo;
};

}  // namespace nerix
