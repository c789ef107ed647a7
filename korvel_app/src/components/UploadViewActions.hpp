#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>
#include <functional>
#include <string>

namespace nerix {

class ClientCore;

// The page's actions on the composer's files: handing files over piece by piece (picked, dropped
// or pasted there), removing, marking as spoiler, editing and reordering them, and cancelling a
// message's upload.
namespace UploadViewActions {

using Action = std::function<boost::asio::awaitable<boost::json::value>(boost::json::value args)>;
// The largest piece of a file one action carries, before Base64.
inline constexpr std::size_t MAX_CHUNK_BYTES = 1024 * 1024;

void addTo(ClientCore& core, const std::function<void(std::string, Action)>& add);

}  // namespace UploadViewActions

}  // namespace nerix
