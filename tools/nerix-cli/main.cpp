// nerix-cli: the client core for terminals and scripts.
#include <exception>
#include <iostream>

#include "CommandLine.hpp"
#include "DiscoverCommand.hpp"
#include "MarkdownCommand.hpp"
#include "ReactionPinCommands.hpp"
#include "SessionCommands.hpp"
#include "SnowflakeCommand.hpp"
#include "lib/DataDirectory.hpp"
#include "lib/LocalStorage.hpp"
#include "lib/Logger.hpp"

int main(int argc, char* argv[]) {
  using namespace nerix;
  try {
    // Help and version are answered before any command is required or local storage is opened.
    const auto line = cli::parseCommandLine(argc, argv);
    if (line.help) {
      std::cout << cli::usageText();
      return 0;
    }
    if (line.version) {
      std::cout << "nerix-cli " << NERIX_VERSION << '\n';
      return 0;
    }
    // Usage problems exit with 2, as an unknown command or an invalid argument does; other
    // failures exit with 1.
    if (line.command.empty()) {
      std::cerr << "nerix-cli: no command given (see nerix-cli --help)\n";
      return 2;
    }
    // Start-up of the client core: local data first, then the logging level it asks for.
    auto storage = LocalStorage::open(resolveDataDirectory(line.dataDirectory));
    // Storage must be open before the stored debug setting can be read.
    Logger::applyStoredDebugSetting(*storage.appStorage);
    // A terminal program reports what matters itself; the core's own lines are for debugging.
    if (Logger::globalMinimum() > LogLevel::Debug) Logger::setGlobalMinimum(LogLevel::Warn);

    // These three commands take plain streams rather than CommandStreams; markdown reads its text
    // from standard input.
    if (line.command == "snowflake") {
      return cli::runSnowflakeCommand(line.arguments, line.json, std::cout, std::cerr);
    }
    if (line.command == "markdown") {
      return cli::runMarkdownCommand(line.arguments, std::cin, std::cout, std::cerr);
    }
    if (line.command == "discover") {
      return cli::runDiscoverCommand(line.arguments, line.json, storage, std::cout, std::cerr);
    }
    // Every command from here on gets the same three streams bundled together, along with the
    // opened storage.
    const cli::CommandStreams streams{std::cin, std::cout, std::cerr};
    if (line.command == "login") {
      return cli::runLoginCommand(line.arguments, line.json, storage, streams);
    }
    if (line.command == "logout") {
      return cli::runLogoutCommand(line.arguments, line.json, storage, streams);
    }
    if (line.command == "accounts") {
      return cli::runAccountsCommand(line.arguments, line.json, storage, streams);
    }
    if (line.command == "switch") {
      return cli::runSwitchCommand(line.arguments, line.json, storage, streams);
    }
    if (line.command == "connect") {
      return cli::runConnectCommand(line.arguments, line.json, storage, streams);
    }
    if (line.command == "guilds") {
      return cli::runGuildsCommand(line.arguments, line.json, storage, streams);
    }
    if (line.command == "channels") {
      return cli::runChannelsCommand(line.arguments, line.json, storage, streams);
    }
    if (line.command == "dms") {
      return cli::runDmsCommand(line.arguments, line.json, storage, streams);
    }
    if (line.command == "read") {
      return cli::runReadCommand(line.arguments, line.json, storage, streams);
    }
    if (line.command == "send") {
      return cli::runSendCommand(line.arguments, line.json, storage, streams);
    }
    if (line.command == "edit") {
      return cli::runEditCommand(line.arguments, line.json, storage, streams);
    }
    if (line.command == "delete") {
      return cli::runDeleteCommand(line.arguments, line.json, storage, streams);
    }
    if (line.command == "react") {
      return cli::runReactCommand(line.arguments, line.json, storage, streams);
    }
    if (line.command == "unreact") {
      return cli::runUnreactCommand(line.arguments, line.json, storage, streams);
    }
    if (line.command == "pins") {
      return cli::runPinsCommand(line.arguments, line.json, storage, streams);
    }
    if (line.command == "backup-codes") {
      return cli::runBackupCodesCommand(line.arguments, line.json, storage, streams);
    }
    // A name that matched no branch above reaches this line.
    std::cerr << "nerix-cli: unknown command \"" << line.command << "\" (see nerix-cli --help)\n";
    return 2;
  } catch (const std::invalid_argument& error) {
    std::cerr << "nerix-cli: " << error.what() << '\n';
    return 2;
  } catch (const std::exception& error) {
    std::cerr << "nerix-cli: " << error.what() << '\n';
    return 1;
  }
}
