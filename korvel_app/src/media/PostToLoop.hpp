#pragma once

#include <functional>

namespace nerix {

// Hands work to the core's loop from any thread (EventLoop::post): what GStreamer's threads find
// reaches the core only this way.
using PostToLoop = std::function<void(std::function<void()>)>;

}  // namespace nerix
