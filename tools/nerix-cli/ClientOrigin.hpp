#pragma once

namespace nerix::cli {

// Where a path-only endpoint ("/api") points: the local development instance.
inline constexpr const char* CLIENT_ORIGIN = "http://127.0.0.1:49427";

}  // namespace nerix::cli
