#pragma once

#include <boost/json/value.hpp>
#include <map>
#include <string>

namespace nerix {

// An answer of the service, parsed by content type.
struct HttpResponse {
  enum class BodyKind { None, Json, Text, Binary };

  int status = 0;
  std::string statusText;
  std::map<std::string, std::string> headers;  // names in lower case
  BodyKind bodyKind = BodyKind::None;
  boost::json::value json;  // the parsed body when bodyKind is Json
  std::string text;         // the raw body for Json and Text; the bytes for Binary

  bool ok() const { return status >= 200 && status <= 299; }
};

}  // namespace nerix
