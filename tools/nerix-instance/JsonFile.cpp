/*
 * Loads a whole file in binary mode into memory and parses it as one JSON value, turning both an
 * unreadable file and malformed JSON into std::runtime_error messages that carry the path.
 */
#include "JsonFile.hpp"

#include <boost/json/parse.hpp>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace nerix::instance {

boost::json::value readJsonFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::ostringstream text;
  text << in.rdbuf();
  boost::system::error_code error;
  auto value = boost::json::parse(text.str(), error);
  if (error) throw std::runtime_error(file.string() + " is not valid JSON: " + error.message());
  return value;
}

}  // namespace nerix::instance
