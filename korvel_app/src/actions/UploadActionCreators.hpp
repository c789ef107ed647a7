#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/ComposerAttachment.hpp"
#include "lib/FileStaging.hpp"
#include "lib/Logger.hpp"
#include "snowflake/Snowflake.hpp"

namespace nerix {

class CloudUpload;
class DialogStore;
class UploadLimits;

// How files reach a channel's composer: checked against the instance's limits (a refusal is a
// dialog and changes nothing), then copied in from the window piece by piece, or taken from disk
// where they are (the command line).
class UploadActionCreators {
 public:
  struct DeclaredFile {
    std::string name;
    std::string type;
    std::uint64_t size = 0;
  };
  // The file picker checks only the count; a drop or paste also checks each file's size; an
  // instant upload (a drop with Shift) checks its own files alone, as they skip the composer.
  enum class Source { Picker, Drop, Instant };

  UploadActionCreators(CloudUpload& uploads, DialogStore& dialogs, const UploadLimits& limits,
                       std::filesystem::path stagingDirectory, Logger logger);
  UploadActionCreators(const UploadActionCreators&) = delete;
  UploadActionCreators& operator=(const UploadActionCreators&) = delete;

  // True when the files may join the channel's composer (files still being copied in count too);
  // otherwise the dialog that says why is shown.
  bool checkFiles(Snowflake channelId, const std::vector<std::uint64_t>& sizes, Source source);
  // Checks the files and starts a copy of each: the copies' ids in order, or nullopt when refused
  // or when no copy can be written.
  std::optional<std::vector<std::uint64_t>> beginFiles(Snowflake channelId,
                                                       const std::vector<DeclaredFile>& files,
                                                       Source source);
  bool appendFile(std::uint64_t copyId, std::string_view bytes);
  // The copy is complete: it joins its channel's composer. Nullopt when bytes are missing.
  std::optional<ComposerAttachment> finishFile(std::uint64_t copyId);
  void cancelFile(std::uint64_t copyId);
  // The copies of an instant upload are complete: their attachments, built without the
  // composer, ready to be sent. Nullopt (and every copy dropped) when one of them is not.
  std::optional<std::vector<ComposerAttachment>> finishInstant(
      Snowflake channelId, const std::vector<std::uint64_t>& copyIds);
  // Files on disk, checked like a drop; nullopt when refused or a file can't be read.
  std::optional<std::vector<ComposerAttachment>> addLocalFiles(
      Snowflake channelId, const std::vector<std::filesystem::path>& paths);

 private:
  FileStaging& staging();

  CloudUpload& uploads_;
  DialogStore& dialogs_;
  const UploadLimits& limits_;
  std::filesystem::path stagingDirectory_;
  Logger logger_;
  // Made on first use: a client that never takes files from the window never touches the disk.
  std::optional<FileStaging> staging_;
  // Copies being made, by id, with their channel.
  std::map<std::uint64_t, Snowflake> copies_;
};

}  // namespace nerix
