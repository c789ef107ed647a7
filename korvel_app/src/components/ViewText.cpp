#include "components/ViewText.hpp"

#include <cctype>

namespace nerix {

std::string ViewText::initials(std::string_view name) {
  std::string out;
  bool atWordStart = true;
  for (std::size_t i = 0; i < name.size() && out.size() < 3;) {
    const auto byte = static_cast<unsigned char>(name[i]);
    // The length of this UTF-8 sequence, so a letter is never cut in half.
    const std::size_t length = byte < 0x80 ? 1 : (byte >> 5) == 6 ? 2 : (byte >> 4) == 14 ? 3 : 4;
    if (byte == ' ' || byte == '-' || byte == '_') {
      atWordStart = true;
    } else if (atWordStart) {
      out.append(name.substr(i, length));
      atWordStart = false;
    }
    i += length;
  }
  return out;
}

int ViewText::colorIndex(Snowflake id) {
  // Mixed first: ids made at round times (a seed, a bulk import) share their low bits.
  auto x = id.value() + 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return static_cast<int>(x % 8);
}

std::string ViewText::mediaUrl(std::string_view mediaEndpoint, std::string_view kind,
                               Snowflake owner, std::string_view hash, int size) {
  std::string url(mediaEndpoint);
  while (!url.empty() && url.back() == '/') url.pop_back();
  url.append("/").append(kind).append("/").append(owner.toString()).append("/").append(hash);
  url.append(".webp?size=").append(std::to_string(size));
  return url;
}

}  // namespace nerix
