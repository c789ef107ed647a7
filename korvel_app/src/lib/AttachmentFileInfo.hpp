#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace nerix {

// What the composer learns about a file before it is sent: whether it shows inline as an image,
// its pixel size, which icon it gets, and how its size reads.
namespace AttachmentFileInfo {

// Attachment flag of a file shown behind a spoiler cover.
inline constexpr std::int32_t IS_SPOILER = 8;
inline constexpr std::string_view SPOILER_PREFIX = "SPOILER_";

// A JPEG, PNG, GIF, WebP or AVIF image by type or extension; never an SVG.
bool isEmbeddableImage(std::string_view type, std::string_view name);
// The media type without parameters, trimmed and lower-cased.
std::string baseType(std::string_view type);
// The extension after the last ".", lower-cased; empty without one.
std::string extension(std::string_view name);

struct PixelSize {
  int width = 0;
  int height = 0;
};
// Read from the header of a PNG, GIF, JPEG or WebP file; nullopt when the file is none of these
// or is damaged.
std::optional<PixelSize> readImageSize(const std::filesystem::path& path);

// The media type a file's extension stands for; "application/octet-stream" when unknown.
std::string typeForName(std::string_view name);

// "audio", "pdf", "text", "archive", "code" or "file": the icon of a file that has no preview.
std::string_view iconKind(std::string_view type, std::string_view name);

// Base 1024 with one decimal: "0 B", "512.0 B", "1.5 KB", "25.0 MB".
std::string formatFileSize(std::uint64_t bytes);

}  // namespace AttachmentFileInfo

}  // namespace nerix
