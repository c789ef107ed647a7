#pragma once

#include <boost/json/object.hpp>
#include <string>

namespace nerix::desktop {

// The shell's description of itself, as `get_desktop_info` answers it.
struct DesktopInfo {
  std::string version;
  std::string channel = "stable";
  std::string arch;
  std::string platform;

  // The program's version with the platform and architecture it was built for.
  static DesktopInfo forBuild(std::string version);
  // Members in the order "version", "channel", "arch", "platform".
  boost::json::object toJson() const;
};

// The platform name ("linux", "windows", "macos") and architecture ("x86_64", "aarch64") this
// program was compiled for.
const char* buildPlatform();
const char* buildArchitecture();

}  // namespace nerix::desktop
