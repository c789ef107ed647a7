#pragma once

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "desktop_updater/MinisignTool.hpp"
#include "support/RunProcess.hpp"
#include "support/TempDirectory.hpp"
#include "updater/Base64.hpp"

namespace nerix::testing {

// A minisign key pair with a chosen key id, written and used exactly as minisign does, so that
// ids minisign prints with fewer than 16 digits (leading zeros dropped) are covered on every run
// instead of once in a while by a random key. Every signature it makes is also checked by the
// real minisign tool, which keeps the files honest.
class FixedIdMinisignKey {
 public:
  explicit FixedIdMinisignKey(std::uint64_t keyId) : keyId_(keyId) {
    key_.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    if (!key_) throw std::runtime_error("Ed25519 key generation failed");
    std::string publicKey(32, '\0');
    std::size_t length = publicKey.size();
    if (EVP_PKEY_get_raw_public_key(key_.get(), reinterpret_cast<unsigned char*>(publicKey.data()),
                                    &length) != 1 ||
        length != 32) {
      throw std::runtime_error("reading the Ed25519 public key failed");
    }
    keyLine_ = updater::encodeBase64("Ed" + idBytes() + publicKey);
    MinisignTool::write(publicKeyPath(), publicKeyFile());
  }

  // As minisign prints the id: upper-case hexadecimal without leading zeros.
  std::string idText() const {
    char text[17];
    std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(keyId_));
    return text;
  }
  std::string keyLine() const { return keyLine_; }
  std::string publicKeyFile() const {
    return "untrusted comment: minisign public key " + idText() + "\n" + keyLine_ + "\n";
  }
  // The updater setting's form: base64 of the file.
  std::string publicKeySetting() const { return updater::encodeBase64(publicKeyFile()); }

  // The signature file's text for `contents`; prehashed ("ED") unless `legacy` ("Ed"). Throws
  // when the real minisign tool does not verify it with the public-key file.
  std::string sign(const std::string& contents, bool legacy,
                   const std::string& trustedComment = "timestamp:1700000000\tfile:nerix") const {
    const auto signature = ed25519(legacy ? contents : blake2b512(contents));
    const auto global = ed25519(signature + trustedComment);
    const auto text = "untrusted comment: signature from minisign secret key\n" +
                      updater::encodeBase64((legacy ? "Ed" : "ED") + idBytes() + signature) +
                      "\ntrusted comment: " + trustedComment + "\n" +
                      updater::encodeBase64(global) + "\n";
    const auto file = dir_.path() / ("package-" + std::to_string(++counter_));
    MinisignTool::write(file, contents);
    MinisignTool::write(file.string() + ".minisig", text);
    const auto verified = runProcess(
        {"/usr/bin/minisign", "-V", "-q", "-p", publicKeyPath().string(), "-m", file.string()});
    if (verified.exitCode != 0) {
      throw std::runtime_error("minisign refuses the constructed key or signature: " +
                               verified.err);
    }
    return text;
  }

 private:
  struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
  };
  struct MdCtxFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
  };

  // The id as stored in key and signature lines: little-endian.
  std::string idBytes() const {
    std::string bytes;
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>((keyId_ >> (8 * i)) & 0xFF));
    return bytes;
  }
  std::filesystem::path publicKeyPath() const { return dir_.path() / "key.pub"; }

  std::string ed25519(const std::string& message) const {
    const std::unique_ptr<EVP_MD_CTX, MdCtxFree> context(EVP_MD_CTX_new());
    std::string signature(64, '\0');
    std::size_t length = signature.size();
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) != 1 ||
        length != 64) {
      throw std::runtime_error("Ed25519 signing failed");
    }
    return signature;
  }
  static std::string blake2b512(const std::string& bytes) {
    std::string digest(64, '\0');
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), reinterpret_cast<unsigned char*>(digest.data()),
                   &length, EVP_blake2b512(), nullptr) != 1) {
      throw std::runtime_error("BLAKE2b-512 failed");
    }
    return digest;
  }

  std::uint64_t keyId_;
  std::unique_ptr<EVP_PKEY, PkeyFree> key_;
  std::string keyLine_;
  TempDirectory dir_;
  mutable int counter_ = 0;
};

}  // namespace nerix::testing
