#pragma once

#include <cstddef>

#include "components/ActionArguments.hpp"

namespace nerix {

class ClientCore;

// The page's actions on the composer's files: handing files over piece by piece (picked, dropped
// or pasted there), removing, marking as spoiler, editing and reordering them, and cancelling a
// message's upload.
namespace UploadViewActions {

// The largest piece of a file one action carries, before Base64.
inline constexpr std::size_t MAX_CHUNK_BYTES = 1024 * 1024;

void addTo(ClientCore& core, const ActionArguments::ActionTable& add);

}  // namespace UploadViewActions

}  // namespace nerix
