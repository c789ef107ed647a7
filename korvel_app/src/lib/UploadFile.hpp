#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace nerix {

// A file queued for upload: its name as the user sees it, its type and size, and where its bytes
// are. A copy the client made (a file handed over by the window) is deleted from disk when the last
// holder lets it go; the user's own files are never touched.
class UploadFile {
 public:
  // The user's file, read where it is.
  static std::shared_ptr<const UploadFile> onDisk(std::filesystem::path path, std::string name,
                                                  std::string type, std::uint64_t size);
  // A copy owned by the client, deleted with the last reference.
  static std::shared_ptr<const UploadFile> temporary(std::filesystem::path path, std::string name,
                                                     std::string type, std::uint64_t size);
  ~UploadFile();
  UploadFile(const UploadFile&) = delete;
  UploadFile& operator=(const UploadFile&) = delete;

  const std::filesystem::path& path() const { return path_; }
  const std::string& name() const { return name_; }
  const std::string& type() const { return type_; }
  std::uint64_t size() const { return size_; }

 private:
  // Only the two factories make files.
  struct Key {
    explicit Key() = default;
  };

 public:
  UploadFile(Key, std::filesystem::path path, std::string name, std::string type,
             std::uint64_t size, bool owned);

 private:
  std::filesystem::path path_;
  std::string name_;
  std::string type_;
  std::uint64_t size_;
  bool owned_;
};

using UploadFilePtr = std::shared_ptr<const UploadFile>;

}  // namespace nerix
