#pragma once

#include <boost/json/value.hpp>
#include <filesystem>

#include "InstanceModel.hpp"

namespace nerix::instance {

// Builds the model from a seed document (format in README.md). Throws std::runtime_error naming
// the offending member when the seed is malformed, so a broken fixture fails loudly at start.
InstanceModel loadSeed(const boost::json::value& seed);
InstanceModel loadSeedFile(const std::filesystem::path& file);

}  // namespace nerix::instance
