#include "ClientApplication.hpp"

namespace nerix {

// The interface's one out-of-line member, so that its vtable has a home.
ClientApplication::~ClientApplication() = default;

}  // namespace nerix
