/*
 * Parses a minisign public key from any of its three textual forms into the key id and the Ed25519
 * key. It also formats a key id as minisign shows it. Every refusal throws UpdateError of kind
 * Settings.
 */
#include "updater/MinisignPublicKey.hpp"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "updater/Base64.hpp"
#include "updater/MinisignText.hpp"
#include "updater/UpdateError.hpp"

namespace nerix::updater {
namespace {

[[noreturn]] void refuseKey(const std::string& why) {
  throw UpdateError(UpdateError::Kind::Settings, "Invalid updater public key: " + why);
}

MinisignPublicKey fromKeyLine(std::string_view line) {
  const auto decoded = decodeBase64(line);
  if (!decoded) refuseKey("the key line is not base64");
  // A decoded key line is 2 algorithm bytes, an 8-byte id and a 32-byte key: 2 + 8 + 32 = 42.
  if (decoded->size() != 42) refuseKey("the key line has the wrong length");
  if (decoded->compare(0, 2, "Ed") != 0) refuseKey("the key is not an Ed25519 minisign key");
  MinisignPublicKey key;
  std::copy_n(decoded->begin() + 2, 8, key.keyId.begin());
  std::copy_n(decoded->begin() + 10, 32, key.key.begin());
  return key;
}

MinisignPublicKey fromFileText(std::string_view text) {
  const auto lines = minisignLines(text);
  // Only the first two lines are used; any lines after them are ignored.
  if (lines.size() < 2) refuseKey("the public-key file has fewer than two lines");
  if (!lines[0].starts_with("untrusted comment:")) refuseKey("the first line is not a comment");
  return fromKeyLine(trimMinisignText(lines[1]));
}

}  // namespace

std::string minisignKeyIdText(const std::array<unsigned char, 8>& keyId) {
  std::string text;
  // The bytes are printed last to first, so the id reads as a little-endian number. Ids 01 00 00
  // 00 00 00 00 00 give "0000000000000001", which is trimmed to "1".
  for (auto it = keyId.rbegin(); it != keyId.rend(); ++it) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02X", static_cast<unsigned>(*it));
    text += pair;
  }
  // minisign prints the number without leading zeros.
  const auto first = text.find_first_not_of('0');
  // An all-zero id would be stripped to nothing, so it prints as "0".
  return first == std::string::npos ? std::string("0") : text.substr(first);
}

std::string MinisignPublicKey::keyIdText() const {
  return minisignKeyIdText(keyId);
}

MinisignPublicKey MinisignPublicKey::parse(std::string_view text) {
  const auto trimmed = trimMinisignText(text);
  if (trimmed.empty()) refuseKey("none is configured");
  // Plain file text is tried before base64, because its comment line would not decode.
  if (trimmed.starts_with("untrusted comment:")) return fromFileText(trimmed);
  const auto decoded = decodeBase64(trimmed);
  if (!decoded) refuseKey("it is neither base64 nor a public-key file");
  // A 42-byte decode means the text was a bare key line, which fromKeyLine decodes again. Anything
  // else that decodes is taken as the text of a public-key file.
  if (decoded->size() == 42) return fromKeyLine(trimmed);
  return fromFileText(*decoded);
}

}  // namespace nerix::updater
