#pragma once

#include "components/ActionArguments.hpp"

namespace nerix {

class ClientCore;

// The page's actions on voice messages: start recording in a channel, stop (and send), cancel.
namespace VoiceMessageViewActions {

void addTo(ClientCore& core, const ActionArguments::ActionTable& add);

}  // namespace VoiceMessageViewActions

}  // namespace nerix
