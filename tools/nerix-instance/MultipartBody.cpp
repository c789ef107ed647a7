/*
 * Parses HTTP multipart/form-data bodies. multipartBoundary reads the boundary from a Content-Type
 * value, and parseMultipart splits a body on that boundary into named parts. Both rely on helpers
 * that lowercase text, trim spaces and tabs, and read "key=value" items between semicolons. A body
 * whose structure breaks the expected layout gives nullopt, not a partial list.
 */
#include "MultipartBody.hpp"

#include <algorithm>
#include <cctype>

namespace nerix::instance {
namespace {

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The value of `key` among "; "-separated parameters, quotes removed.
std::optional<std::string> parameter(std::string_view header, std::string_view key) {
  std::size_t at = 0;
  while (at < header.size()) {
    const auto semicolon = header.find(';', at);
    const auto item = trimmed(header.substr(
        at, semicolon == std::string_view::npos ? std::string_view::npos : semicolon - at));
    at = semicolon == std::string_view::npos ? header.size() : semicolon + 1;
    const auto equals = item.find('=');
    // Items without '=' are skipped, such as the leading "multipart/form-data" media type.
    if (equals == std::string_view::npos) continue;
    // Only the item's key is lowered, so `key` must be passed in lowercase; "Boundary=x" then
    // matches "boundary".
    if (lowered(trimmed(item.substr(0, equals))) != key) continue;
    auto value = trimmed(item.substr(equals + 1));
    // One pair of enclosing quotes is removed, so "\"ab\"" gives ab; quotes inside the value are
    // kept.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    return std::string(value);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> multipartBoundary(std::string_view contentType) {
  if (!lowered(contentType).starts_with("multipart/form-data")) return std::nullopt;
  auto boundary = parameter(contentType, "boundary");
  // An empty boundary, or one longer than 200 characters, is refused.
  if (!boundary || boundary->empty() || boundary->size() > 200) return std::nullopt;
  return boundary;
}

std::optional<std::vector<FormPart>> parseMultipart(std::string_view body,
                                                    std::string_view boundary) {
  const std::string delimiter = "--" + std::string(boundary);
  const std::string separator = "\r\n" + delimiter;
  // The body must open with the delimiter itself; a preamble before it is not accepted.
  if (!body.starts_with(delimiter)) return std::nullopt;
  std::vector<FormPart> parts;
  std::size_t at = delimiter.size();
  for (;;) {
    // After a delimiter, "--" ends the body and anything after it is ignored, while CRLF opens
    // another part.
    if (body.substr(at, 2) == "--") return parts;  // the closing delimiter
    if (body.substr(at, 2) != "\r\n") return std::nullopt;
    at += 2;
    const auto headersEnd = body.find("\r\n\r\n", at);
    if (headersEnd == std::string_view::npos) return std::nullopt;
    FormPart part;
    bool named = false;
    std::string_view headers = body.substr(at, headersEnd - at);
    while (!headers.empty()) {
      const auto lineEnd = headers.find("\r\n");
      const auto line = headers.substr(0, lineEnd);
      // The last header line has no trailing CRLF, because headersEnd stops before it, so npos
      // takes the rest.
      headers =
          lineEnd == std::string_view::npos ? std::string_view() : headers.substr(lineEnd + 2);
      const auto colon = line.find(':');
      if (colon == std::string_view::npos) return std::nullopt;
      const auto name = lowered(trimmed(line.substr(0, colon)));
      const auto value = trimmed(line.substr(colon + 1));
      if (name == "content-disposition") {
        if (auto field = parameter(value, "name")) {
          part.name = std::move(*field);
          named = true;
        }
        // A later content-disposition header replaces the filename, and clears it when absent.
        part.filename = parameter(value, "filename");
      } else if (name == "content-type") {
        part.contentType = std::string(value);
      }
    }
    // A part without a name parameter rejects the whole body.
    if (!named) return std::nullopt;
    const auto dataStart = headersEnd + 4;
    // Data ends at the first CRLF followed by "--" and the boundary; that CRLF is not part of the
    // data.
    const auto dataEnd = body.find(separator, dataStart);
    if (dataEnd == std::string_view::npos) return std::nullopt;
    part.data = std::string(body.substr(dataStart, dataEnd - dataStart));
    parts.push_back(std::move(part));
    // `at` now sits just past the delimiter, where the next pass checks for "--" or CRLF.
    at = dataEnd + separator.size();
  }
}

}  // namespace nerix::instance
