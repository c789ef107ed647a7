#pragma once

#include "components/ActionArguments.hpp"

namespace nerix {

class ClientCore;

// The page's actions on stickers: choosing one in a channel, and taking back the one that waits
// for the next message.
namespace StickerViewActions {

void addTo(ClientCore& core, const ActionArguments::ActionTable& add);

}  // namespace StickerViewActions

}  // namespace nerix
