#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace nerix::updater {

// A minisign public key: the Ed25519 key and the 8-byte id that signatures name.
struct MinisignPublicKey {
  std::array<unsigned char, 8> keyId{};
  std::array<unsigned char, 32> key{};

  // Reads the key from the updater setting's form (base64 of the two-line public-key file), from
  // the file's text itself, or from its bare key line. Throws UpdateError (Settings) naming what
  // is wrong.
  static MinisignPublicKey parse(std::string_view text);

  // The id as minisign prints it (upper-case hexadecimal without leading zeros).
  std::string keyIdText() const;
};

// The id as minisign prints it: the 8 bytes read as a little-endian number.
std::string minisignKeyIdText(const std::array<unsigned char, 8>& keyId);

}  // namespace nerix::updater
