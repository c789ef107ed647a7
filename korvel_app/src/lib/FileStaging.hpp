#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "lib/Logger.hpp"
#include "lib/UploadFile.hpp"

namespace nerix {

// Files the window hands over piece by piece (dropped, pasted or picked there), written to
// private copies on disk as they come so that no file sits in memory whole. The copies get
// generated names: the user's file name is only a label, never part of a path.
class FileStaging {
 public:
  // Copies live in `directory` (created private); copies a crashed run left there are removed.
  FileStaging(std::filesystem::path directory, Logger logger);
  ~FileStaging();
  FileStaging(const FileStaging&) = delete;
  FileStaging& operator=(const FileStaging&) = delete;

  // Starts a copy of `size` bytes; nullopt when it cannot be written.
  std::optional<std::uint64_t> begin(std::string name, std::string type, std::uint64_t size);
  // Appends bytes in order; false (and the copy is dropped) for an unknown copy, more bytes than
  // announced, or a failed write.
  bool append(std::uint64_t id, std::string_view bytes);
  // The finished file; null (and the copy is dropped) unless every announced byte arrived.
  UploadFilePtr finish(std::uint64_t id);
  void cancel(std::uint64_t id);
  // Copies begun and not yet finished or cancelled.
  std::size_t pending() const { return staged_.size(); }

 private:
  struct Staged {
    std::string name;
    std::string type;
    std::uint64_t size = 0;
    std::uint64_t written = 0;
    std::filesystem::path path;
    std::ofstream out;
  };
  void drop(std::map<std::uint64_t, Staged>::iterator it);

  std::filesystem::path directory_;
  Logger logger_;
  std::uint64_t nextId_ = 1;
  std::map<std::uint64_t, Staged> staged_;
};

}  // namespace nerix
