/*
 * Reads a minisign signature file and checks a payload against a public key with OpenSSL's Ed25519
 * and BLAKE2b-512. parse only splits and decodes the four lines. verify then compares key ids,
 * checks the payload signature and checks the global signature over the trusted comment. Every
 * refusal throws UpdateError of kind Signature.
 */
#include "updater/MinisignSignature.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>

#include "updater/Base64.hpp"
#include "updater/MinisignText.hpp"
#include "updater/UpdateError.hpp"

namespace nerix::updater {
namespace {

constexpr std::string_view TRUSTED_PREFIX = "trusted comment: ";

[[noreturn]] void refuseSignature(const std::string& why) {
  throw UpdateError(UpdateError::Kind::Signature, "Invalid update signature: " + why);
}

// Deleters that let unique_ptr free OpenSSL objects on every return and throw path.
struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// Returns false when the signature does not match. It throws only when OpenSSL cannot build the
// key or context, so a bad signature and a missing algorithm stay apart.
bool ed25519Verify(const MinisignPublicKey& key, const std::array<unsigned char, 64>& signature,
                   std::string_view message) {
  const std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()));
  const std::unique_ptr<EVP_MD_CTX, MdCtxFree> context(EVP_MD_CTX_new());
  if (!pkey || !context) throw UpdateError(UpdateError::Kind::Signature, "Ed25519 is unavailable");
  // Ed25519 takes no separate digest, hence the null digest arguments and the one-shot
  // EVP_DigestVerify.
  if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
    throw UpdateError(UpdateError::Kind::Signature, "Ed25519 is unavailable");
  }
  return EVP_DigestVerify(context.get(), signature.data(), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

std::string blake2b512(std::string_view bytes) {
  std::string digest(64, '\0');
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), reinterpret_cast<unsigned char*>(digest.data()),
                 &length, EVP_blake2b512(), nullptr) != 1 ||
      length != 64) {
    throw UpdateError(UpdateError::Kind::Signature, "BLAKE2b-512 is unavailable");
  }
  return digest;
}

}  // namespace

MinisignSignature MinisignSignature::parse(std::string_view text) {
  auto trimmed = trimMinisignText(text);
  if (trimmed.empty()) refuseSignature("it is missing");
  std::string fileText;
  // Text already starting with the comment line is used as is; otherwise the whole text must be
  // base64 of the file.
  if (trimmed.starts_with("untrusted comment:")) {
    fileText = std::string(trimmed);
  } else {
    const auto decoded = decodeBase64(trimmed);
    if (!decoded) refuseSignature("it is neither base64 nor a signature file");
    fileText = *decoded;
  }
  const auto lines = minisignLines(fileText);
  if (lines.empty() || !lines[0].starts_with("untrusted comment:")) {
    refuseSignature("the first line is not a comment");
  }
  // The first line is checked before the count, so text with the wrong first line gets that reason
  // even when it is short.
  if (lines.size() < 4) refuseSignature("the signature file is incomplete");

  MinisignSignature result;
  const auto signatureLine = decodeBase64(lines[1]);
  // A decoded signature line is 2 algorithm bytes, an 8-byte key id and a 64-byte signature: 2 + 8
  // + 64 = 74.
  if (!signatureLine || signatureLine->size() != 74)
    refuseSignature("the signature line is malformed");
  result.algorithm = signatureLine->substr(0, 2);
  if (result.algorithm != "ED" && result.algorithm != "Ed") {
    refuseSignature("unknown signature algorithm");
  }
  std::copy_n(signatureLine->begin() + 2, 8, result.keyId.begin());
  std::copy_n(signatureLine->begin() + 10, 64, result.signature.begin());

  if (!lines[2].starts_with(TRUSTED_PREFIX)) refuseSignature("the trusted comment is missing");
  // Only the text after "trusted comment: " is kept, and that text is what the global signature
  // covers.
  result.trustedComment = lines[2].substr(TRUSTED_PREFIX.size());
  const auto global = decodeBase64(lines[3]);
  if (!global || global->size() != 64) refuseSignature("the global signature is malformed");
  std::copy_n(global->begin(), 64, result.globalSignature.begin());
  return result;
}

void MinisignSignature::verify(const MinisignPublicKey& key, std::string_view bytes) const {
  // The key ids are compared first, so a payload signed with another key gets an error naming both
  // ids rather than a bare mismatch.
  if (keyId != key.keyId) {
    throw UpdateError(UpdateError::Kind::Signature,
                      "The update was signed with another key (key id " + minisignKeyIdText(keyId) +
                          ", expected " + key.keyIdText() + ")");
  }
  const bool prehashed = algorithm == "ED";
  // For "ED" the signed message is the 64-byte BLAKE2b-512 digest of the payload; for "Ed" it is
  // the payload itself.
  const bool valid = prehashed ? ed25519Verify(key, signature, blake2b512(bytes))
                               : ed25519Verify(key, signature, bytes);
  if (!valid) {
    throw UpdateError(UpdateError::Kind::Signature,
                      "The update's signature does not match its contents");
  }
  // The trusted comment is bound to the signature by a second signature over both.
  std::string global(reinterpret_cast<const char*>(signature.data()), signature.size());
  global += trustedComment;
  if (!ed25519Verify(key, globalSignature, global)) {
    throw UpdateError(UpdateError::Kind::Signature,
                      "The update signature's trusted comment does not verify");
  }
}

}  // namespace nerix::updater
