#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace nerix::cli {

// Parses standard input as a message and prints the nodes as one JSON document. `--flags N`
// chooses the rule flags (default: the message context). Returns the exit status.
int runMarkdownCommand(const std::vector<std::string>& arguments, std::istream& in,
                       std::ostream& out, std::ostream& errors);

}  // namespace nerix::cli
