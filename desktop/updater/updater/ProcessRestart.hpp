#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace nerix::updater {

// Replaces the running process with a fresh start of `program` (the same arguments), so that an
// installed update takes effect. Returns only by throwing UpdateError (Install) when the program
// cannot be started; the running process then goes on.
[[noreturn]] void restartProgram(const std::filesystem::path& program,
                                 const std::vector<std::string>& arguments);

}  // namespace nerix::updater
