/*
 * Turns argv into a CommandLine and holds the --help text. The first word without a leading double
 * dash becomes the command, and later words become its arguments. Global options are recognised
 * anywhere until "--". Any other double-dash option is passed on to the command once one has been
 * named, and is an error before that.
 */
#include "CommandLine.hpp"

#include <stdexcept>
#include <string_view>

namespace nerix::cli {

CommandLine parseCommandLine(int argc, const char* const argv[]) {
  CommandLine line;
  bool optionsEnded = false;
  // argv[0] is the program name, so parsing starts at 1. Example: `--json send 1 hi --reply 2`
  // gives json=true, command "send" and the arguments 1, hi, --reply, 2.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!optionsEnded && arg.starts_with("--")) {
      // After "--" every word is a command or an argument, even one starting with two dashes; "--"
      // itself is dropped.
      if (arg == "--") {
        optionsEnded = true;
      } else if (arg == "--help") {
        line.help = true;
      } else if (arg == "--version") {
        line.version = true;
      } else if (arg == "--json") {
        line.json = true;
      } else if (arg == "--data-dir" || arg.starts_with("--data-dir=")) {
        std::string value;
        if (arg == "--data-dir") {
          if (i + 1 >= argc) throw std::invalid_argument("--data-dir needs a directory");
          value = argv[++i];
        } else {
          value = std::string(arg.substr(std::string_view("--data-dir=").size()));
        }
        if (value.empty()) throw std::invalid_argument("--data-dir needs a directory");
        line.dataDirectory = value;
      } else if (!line.command.empty()) {
        line.arguments.emplace_back(arg);  // an option of the command
      } else {
        throw std::invalid_argument("unknown option " + std::string(arg));
      }
    } else if (line.command.empty()) {
      line.command = arg;
    } else {
      line.arguments.emplace_back(arg);
    }
  }
  return line;
}

std::string usageText() {
  // The raw string literal keeps the layout below exactly as it is printed.
  return R"(Usage: nerix-cli [options] COMMAND [ARGUMENTS]

The Nerix client core without the desktop shell.

Commands:
  snowflake ID...   show the creation time, worker and sequence of each id
  discover ENDPOINT find the instance at ENDPOINT (a host name or URL), remember it for later
                    commands and print its runtime configuration
  login [--email E] [--password P]
                    sign in to the discovered instance; asks for what is missing and
                    for a second factor when the account has one (secrets are never
                    echoed; from a pipe, one answer per line)
  logout            sign out of the current account and wipe its local data
  accounts          list the accounts remembered here, newest first (* = current)
  switch USER_ID    make a remembered account current
  connect [--until EVENT]
                    connect the gateway and print each dispatch until interrupted, or
                    until the first EVENT; exits with 1 when the session ends
  guilds            list the guilds in the user's folder order
  channels GUILD    list the channels of a guild (id or name) under their categories,
                    marking those you cannot view or send in
  dms               list the direct and group conversations, the most recent first
  read CHANNEL [--before ID | --around ID] [--limit N]
                    print a page of the channel's messages in reading order (default:
                    the newest 30; N from 1 to 100)
  send CHANNEL [TEXT] [--reply MESSAGE] [--file PATH]...
                    post TEXT to the channel with id CHANNEL, replying to MESSAGE, with
                    the files (at least TEXT or one file; progress on a terminal)
  edit CHANNEL MESSAGE TEXT
                    replace the text of one of your messages
  delete CHANNEL MESSAGE
                    delete a message
  react CHANNEL MESSAGE EMOJI
                    add your reaction to a message (a custom emoji as NAME:ID)
  unreact CHANNEL MESSAGE EMOJI
                    take your reaction off a message
  pins CHANNEL      list the channel's pinned messages, the newest pin first
  backup-codes [--regenerate]
                    show the account's second-factor backup codes (--regenerate: replace
                    them first); asks for your password or an authenticator code to
                    confirm it is you (from a pipe, one line)
  markdown [--flags N]
                    parse standard input as a message and print the nodes as JSON
                    (default flags: the message context)

Options:
  --data-dir DIR    keep local data in DIR (default: $XDG_DATA_HOME/nerix or
                    ~/.local/share/nerix)
  --json            print JSON lines instead of text
  --help            show this help
  --version         show the version
)";
}

}  // namespace nerix::cli
