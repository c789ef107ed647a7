#pragma once

#include <array>
#include <string>
#include <string_view>

#include "updater/MinisignPublicKey.hpp"

namespace nerix::updater {

// A minisign signature file: the signature of the file (Ed25519 over the file's BLAKE2b-512
// hash, algorithm "ED", or over the file itself, the legacy algorithm "Ed"), the trusted comment
// and the global signature that binds the comment to the signature.
struct MinisignSignature {
  std::string algorithm;  // "ED" or "Ed"
  std::array<unsigned char, 8> keyId{};
  std::array<unsigned char, 64> signature{};
  std::string trustedComment;
  std::array<unsigned char, 64> globalSignature{};

  // Reads the four-line file, given as its text or as base64 of its text (the release manifest's
  // form). Throws UpdateError (Signature) when it is missing, incomplete or malformed.
  static MinisignSignature parse(std::string_view text);

  // Checks `bytes` against this signature with `key`: the key ids must match, the signature must
  // verify, and so must the global signature over the trusted comment. Throws UpdateError
  // (Signature) with the reason otherwise.
  void verify(const MinisignPublicKey& key, std::string_view bytes) const;
};

}  // namespace nerix::updater
