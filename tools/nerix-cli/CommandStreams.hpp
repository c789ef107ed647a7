#pragma once

#include <istream>
#include <ostream>

namespace nerix::cli {

// Where a command's input and output go.
struct CommandStreams {
  std::istream& in;
  std::ostream& out;
  std::ostream& errors;
};

}  // namespace nerix::cli
