#pragma once

#include <boost/json/object.hpp>
#include <string>

namespace nerix::desktop {

// The page-world script placed before any page script: `__SHELL_INTERNALS__` (invoke with
// promises, callbacks for listeners) and the operating-system facts object `__SHELL_OS__`.
std::string pageBridgeScript(const boost::json::object& osFacts);

// The script of the shell's own isolated world in the top frame: it forwards the page's calls
// to the shell with the frame's real address (a page cannot reach this world, so it cannot
// forge the address) and lets the user drag the window by the page's drag regions.
std::string isolatedBridgeScript();

// The name of the isolated world and of the message handler.
inline constexpr const char* kBridgeWorld = "nerix-shell";
inline constexpr const char* kBridgeHandler = "nerixShell";

}  // namespace nerix::desktop
