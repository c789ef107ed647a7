#pragma once

#include <exception>
#include <string>

#include "lib/HttpResponseError.hpp"

namespace nerix::cli {

// One line for a failure: the service's own message when it sent one.
inline std::string errorText(const std::exception& error) {
  if (const auto* response = dynamic_cast<const HttpResponseError*>(&error)) {
    if (const auto message = response->bodyMessage()) return *message;
  }
  return error.what();
}

}  // namespace nerix::cli
