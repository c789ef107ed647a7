/*
 * Creates a uniquely named directory under the system temporary path, lets tests write files into
 * it, and deletes it with everything inside when the object is destroyed.
 */
#include "TemporaryDirectory.hpp"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace nerix::instance::test {

TemporaryDirectory::TemporaryDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "nerix-instance-XXXXXX").string();
  // mkdtemp fills in the trailing XXXXXX in place, so afterwards pattern holds the created path.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
  std::error_code ignored;
  // Errors are ignored so the destructor never throws.
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TemporaryDirectory::write(const std::string& name,
                                                const std::string& content) const {
  const auto file = path_ / name;
  std::ofstream(file, std::ios::binary) << content;
  return file;
}

}  // namespace nerix::instance::test
