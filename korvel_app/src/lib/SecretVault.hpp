#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lib/Logger.hpp"

namespace nerix {

// Seals credentials (session and account tokens) before they reach the disk: AES-256-GCM under
// a per-installation key. The key lives in the desktop's Secret Service when one answers, else
// in an owner-only file beside the data.
class SecretVault {
 public:
  using Key = std::array<unsigned char, 32>;

  explicit SecretVault(const Key& key) : key_(key) {}

  // The vault of a data directory: the key file's key when there is one, else the Secret
  // Service's, else a new key kept in the Secret Service or, failing that, in a new key file.
  // A directory where nothing can be kept gets a key for this process only.
  static SecretVault forDataDirectory(const std::filesystem::path& directory,
                                      const Logger& logger = Logger("SecretVault"));

  // "nxs1:" followed by base64 of nonce, ciphertext and tag.
  std::string seal(std::string_view plaintext) const;
  // nullopt when the text was not sealed with this key or was altered.
  std::optional<std::string> unseal(std::string_view sealed) const;
  static bool isSealed(std::string_view text);

  static Key randomKey();

 private:
  Key key_;
};

// The Secret Service side of the key. Returns nullopt when no service answers.
std::optional<SecretVault::Key> lookupSecretServiceKey(const std::filesystem::path& directory);
bool storeSecretServiceKey(const std::filesystem::path& directory, const SecretVault::Key& key);

}  // namespace nerix
