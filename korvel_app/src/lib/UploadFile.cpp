/*
 * The two factories differ only in the owned flag: onDisk passes false and temporary passes true.
 * The destructor runs when the last shared pointer lets go, and it deletes the file only when the
 * flag is set.
 */
#include "lib/UploadFile.hpp"

#include <system_error>

namespace nerix {

UploadFile::UploadFile(Key, std::filesystem::path path, std::string name, std::string type,
                       std::uint64_t size, bool owned)
    : path_(std::move(path)),
      name_(std::move(name)),
      type_(std::move(type)),
      size_(size),
      owned_(owned) {}

std::shared_ptr<const UploadFile> UploadFile::onDisk(std::filesystem::path path, std::string name,
                                                     std::string type, std::uint64_t size) {
  return std::make_shared<const UploadFile>(Key{}, std::move(path), std::move(name),
                                            std::move(type), size, false);
}

std::shared_ptr<const UploadFile> UploadFile::temporary(std::filesystem::path path,
                                                        std::string name, std::string type,
                                                        std::uint64_t size) {
  return std::make_shared<const UploadFile>(Key{}, std::move(path), std::move(name),
                                            std::move(type), size, true);
}

UploadFile::~UploadFile() {
  if (!owned_) return;
  // Removal errors, such as a file that is already gone, are swallowed, so destroying an upload
  // never throws.
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

}  // namespace nerix
