/*
 * Starts the program anew in place of this process, with its path as the first argument and the
 * given ones after it; it returns only by throwing when the exec call fails.
 */
#include "updater/ProcessRestart.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "updater/UpdateError.hpp"

namespace nerix::updater {

void restartProgram(const std::filesystem::path& program,
                    const std::vector<std::string>& arguments) {
  std::vector<std::string> owned;
  owned.push_back(program.string());
  owned.insert(owned.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& argument : owned) argv.push_back(argument.data());
  argv.push_back(nullptr);
  ::execv(owned.front().c_str(), argv.data());
  // execv comes back only when it fails, with errno set.
  throw UpdateError(UpdateError::Kind::Install,
                    "Could not restart " + program.string() + ": " + std::strerror(errno));
}

}  // namespace nerix::updater
