#pragma once

#include <string_view>

#include "updater/Update.hpp"

namespace nerix::updater {

// Puts a verified update package in place of the installed program. Each platform has its own
// form of package and its own way of installing it.
class PlatformInstaller {
 public:
  virtual ~PlatformInstaller() = default;
  // Throws UpdateError (Install); the program that was installed keeps working.
  virtual void install(const Update& update, std::string_view package) = 0;
};

}  // namespace nerix::updater
