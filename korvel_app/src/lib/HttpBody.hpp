#pragma once

#include <boost/json/value.hpp>
#include <string>
#include <variant>
#include <vector>

namespace nerix {

// One file of a multipart form.
struct FilePart {
  std::string fieldName;
  std::string fileName;
  std::string data;
  std::string contentType = "application/octet-stream";
};

struct FormField {
  std::string name;
  std::string value;
};

// A multipart form prepared by the caller: files first, then fields.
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
