#pragma once

#include <istream>
#include <optional>
#include <ostream>
#include <string>

namespace nerix::cli {

// Reads answers from standard input. On a terminal the question is shown on standard error and
// a secret is read with echo turned off; from a pipe each answer is one line.
class TerminalInput {
 public:
  TerminalInput(std::istream& in, std::ostream& prompts) : in_(in), prompts_(prompts) {}

  // nullopt at the end of input.
  std::optional<std::string> ask(const std::string& question, bool secret);
  static bool isTerminal();

 private:
  std::istream& in_;
  std::ostream& prompts_;
};

}  // namespace nerix::cli
