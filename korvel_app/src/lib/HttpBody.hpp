#pragma once

#include <boost/json/value.hpp>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace nerix {

// A file on disk sent as it is read, so that a large upload never sits in memory. `size` is the
// size the file had when it was chosen; a file that no longer has it fails the request.
struct DiskFile {
  std::filesystem::path path;
  std::uint64_t size = 0;
};

// One file of a multipart form: `data`, or the file on disk when `disk` is given.
struct FilePart {
  std::string fieldName;
  std::string fileName;
  std::string data;
  std::string contentType = "application/octet-stream";
  std::optional<DiskFile> disk;
};

struct FormField {
  std::string name;
  std::string value;
};

// A multipart form prepared by the caller: fields first (a JSON payload leads), then files.
struct MultipartForm {
  std::vector<FilePart> files;
  std::vector<FormField> fields;
};

struct TextBody {
  std::string text;
};

// Sent as it is; give its Content-Type in the request's headers.
struct BinaryBody {
  std::string bytes;
};

// What a request sends: nothing, JSON, text, bytes or a prepared multipart form.
using HttpBody =
    std::variant<std::monostate, boost::json::value, TextBody, BinaryBody, MultipartForm>;

}  // namespace nerix
