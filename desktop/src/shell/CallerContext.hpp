#pragma once

#include <optional>
#include <string>

namespace nerix::desktop {

// Who sent a call through the bridge: the window's label (unknown when the sender window cannot
// be determined) and the full address of the calling page.
struct CallerContext {
  std::optional<std::string> windowLabel;
  std::string url;
};

}  // namespace nerix::desktop
