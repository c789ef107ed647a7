#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/json/value.hpp>
#include <functional>
#include <memory>
#include <string>

namespace nerix {

class NativeBridge;

// Listens to one of the shell's events through the bridge. The handler runs on `executor` with
// the event's payload (null when it has none). The returned function ends the subscription; it
// also ends one whose registration completes only afterwards, so the handler is never called
// after it.
std::function<void()> subscribeToShellEvent(
    std::shared_ptr<NativeBridge> bridge, boost::asio::any_io_executor executor, std::string event,
    std::function<void(boost::json::value payload)> handler);

}  // namespace nerix
