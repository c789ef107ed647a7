#pragma once

#include <string>

#include "updater/ReleaseManifest.hpp"

namespace nerix::updater {

// An update the endpoint offered: a version greater than the running one.
struct Update {
  std::string currentVersion;
  ReleaseManifest manifest;
};

}  // namespace nerix::updater
