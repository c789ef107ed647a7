#pragma once

#include "components/ActionArguments.hpp"

namespace nerix {

class ClientCore;

// The page's actions on scheduled messages: schedule the composer's message, list, take back.
namespace ScheduledMessageViewActions {

void addTo(ClientCore& core, const ActionArguments::ActionTable& add);

}  // namespace ScheduledMessageViewActions

}  // namespace nerix
