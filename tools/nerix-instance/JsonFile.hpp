#pragma once

#include <boost/json/value.hpp>
#include <filesystem>

namespace nerix::instance {

// Reads and parses a JSON file; throws std::runtime_error naming the file on any failure.
boost::json::value readJsonFile(const std::filesystem::path& file);

}  // namespace nerix::instance
