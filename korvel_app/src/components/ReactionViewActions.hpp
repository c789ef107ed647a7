#pragma once

#include "components/ActionArguments.hpp"

namespace nerix {

class ClientCore;

// The page's actions on reactions: adding and taking back the user's reaction.
namespace ReactionViewActions {

void addTo(ClientCore& core, const ActionArguments::ActionTable& add);

}  // namespace ReactionViewActions

}  // namespace nerix
