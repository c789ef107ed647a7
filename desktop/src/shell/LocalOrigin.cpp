/*
 * Serves the embedded assets at the shell's local origin. A path is looked up in the asset table,
 * route-like paths fall back to the client's index page, and HTML responses carry a
 * content-security policy built from fixed sources plus the table's script hashes. Content types
 * come from a fixed extension table.
 */
#include "shell/LocalOrigin.hpp"

#include <array>
#include <utility>

#include "shell/AssetTable.hpp"

namespace nerix::desktop {

std::string contentTypeFor(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 20> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
      {".xml", "application/xml"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".webp", "image/webp"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".mp3", "audio/mpeg"},
      {".mp4", "video/mp4"},
      {".webm", "video/webm"},
      {".wasm", "application/wasm"},
      {".webmanifest", "application/manifest+json"},
      {".gif", "image/gif"},
  }};
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  // The dot must come after the last slash: "/v1.2/readme" has no extension and gets
  // application/octet-stream, while "/app.js" gets text/javascript.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    const auto extension = path.substr(dot);
    for (const auto& [suffix, type] : kTypes) {
      // Extensions compare exactly, so ".JS" is not matched.
      if (extension == suffix) return std::string(type);
    }
  }
  return "application/octet-stream";
}

ServedAsset serveLocalAsset(const AssetTable& assets, std::string_view path) {
  ServedAsset served;
  std::string_view servedPath = path;
  auto body = assets.find(path);
  if (!body) {
    // For a path without "/", npos + 1 wraps to 0 and the whole path is the last segment; such a
    // path then fails the starts_with check below.
    const auto lastSegment = path.substr(path.rfind('/') + 1);
    if (path.starts_with("/") && lastSegment.find('.') == std::string_view::npos) {
      // For example, "/channels/@me" is not in the table, starts with "/", and its last segment
      // has no dot, so "/index.html" is served; "/missing.js" stays 404.
      servedPath = "/index.html";
      body = assets.find(servedPath);
    }
  }
  if (!body) {
    served.status = 404;
    served.contentType = "text/plain; charset=utf-8";
    served.body = "Not found";
    return served;
  }
  served.body = std::move(*body);
  // Typed by servedPath, so a route fallback is sent as HTML rather than typed by the requested
  // path.
  served.contentType = contentTypeFor(servedPath);
  if (servedPath.ends_with(".html")) {
    // Built by appending: GCC 12 misreports chained concatenations at -O3 (-Wrestrict).
    std::string policy = "default-src 'self'; script-src 'self'";
    // Each hash is appended to script-src, which allows exactly the table's inline scripts.
    for (const auto& hash : assets.scriptHashes()) {
      policy.append(" ").append(hash);
    }
    // Media comes from the instance over https; an instance on this machine (a development or
    // test instance) may serve it over plain http on loopback.
    policy.append(
        "; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob: https: "
        "http://127.0.0.1:* http://localhost:* http://[::1]:*; media-src 'self' blob: https: "
        "http://127.0.0.1:* http://localhost:* http://[::1]:*; font-src 'self'; connect-src "
        "'self'; object-src 'none'");
    served.contentSecurityPolicy = std::move(policy);
  }
  return served;
}

}  // namespace nerix::desktop
