/*
 * Decides by a case-sensitive prefix test whether open_external may open a text.
 */
#include "shell/OpenExternal.hpp"

namespace nerix::desktop {

bool passesOpenExternalCheck(std::string_view url) {
  if (url.starts_with("https://")) return true;
  return url.size() >= 7 && (url.starts_with("http://") || url.starts_with("mailto:"));
}

}  // namespace nerix::desktop
