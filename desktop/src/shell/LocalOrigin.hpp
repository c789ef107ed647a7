#pragma once

#include <string>
#include <string_view>

#include "shell/Platform.hpp"

namespace nerix::desktop {

class AssetTable;

// The shell's local origin: answers a request path from the asset table. A path of the client's
// routes ("/channels/@me": no file extension, no entry) gets "/index.html"; any other unknown
// path is 404. HTML pages carry a content-security policy that allows the page's own files and
// its inline scripts by hash.
ServedAsset serveLocalAsset(const AssetTable& assets, std::string_view path);

// The content type for a path's extension.
std::string contentTypeFor(std::string_view path);

}  // namespace nerix::desktop
