#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nerix::instance {

// One part of a multipart/form-data body.
struct FormPart {
  std::string name;
  std::optional<std::string> filename;
  std::string contentType;
  std::string data;
};

// The boundary named by a multipart/form-data Content-Type; nullopt for any other type.
[[nodiscard]] std::optional<std::string> multipartBoundary(std::string_view contentType);
// The parts of a body, or nullopt when it is not well formed.
[[nodiscard]] std::optional<std::vector<FormPart>> parseMultipart(std::string_view body,
                                                                  std::string_view boundary);

}  // namespace nerix::instance
