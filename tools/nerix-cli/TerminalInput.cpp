/*
 * Reads one line per question from the given stream, showing the question only when standard input
 * is a terminal and hiding secrets by switching terminal echo off around the read.
 */
#include "TerminalInput.hpp"

#include <termios.h>
#include <unistd.h>

namespace nerix::cli {

namespace {
// Turns terminal echo off for its lifetime.
class EchoOff {
 public:
  EchoOff() {
    if (tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios quiet = saved_;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    // TCSAFLUSH also discards input typed before the prompt appeared; the destructor restores the
    // saved settings only when this change succeeded.
    active_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
  }
  ~EchoOff() {
    if (active_) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  termios saved_{};
  bool active_ = false;
};
}  // namespace

bool TerminalInput::isTerminal() {
  return isatty(STDIN_FILENO) == 1;
}

std::optional<std::string> TerminalInput::ask(const std::string& question, bool secret) {
  const bool terminal = isTerminal();
  if (terminal) prompts_ << question << ": " << std::flush;
  std::string line;
  bool read = false;
  if (secret && terminal) {
    const EchoOff quiet;
    read = static_cast<bool>(std::getline(in_, line));
    // Echo was off, so the user's Enter left no newline on screen.
    prompts_ << '\n';
  } else {
    read = static_cast<bool>(std::getline(in_, line));
  }
  if (!read) return std::nullopt;
  // Drops the carriage return that CRLF input leaves at the line's end.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace nerix::cli
