/*
 * Implements the vault's key selection and its AES-256-GCM sealing with OpenSSL. forDataDirectory
 * reads the owner-only key file first, then asks the Secret Service, and only then makes a new
 * key. seal and unseal share one byte layout: a 12-byte nonce, the ciphertext and a 16-byte tag,
 * base64-encoded behind the "nxs1:" prefix. Each cipher context is held by a unique_ptr whose
 * deleter calls EVP_CIPHER_CTX_free, so throwing or returning early still frees it.
 */
#include "lib/SecretVault.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "lib/Base64.hpp"
#include "lib/NerixError.hpp"

namespace nerix {
namespace {

constexpr std::string_view PREFIX = "nxs1:";
constexpr std::size_t NONCE_SIZE = 12;
constexpr std::size_t TAG_SIZE = 16;
constexpr const char* KEY_FILE_NAME = "vault.key";

struct CipherContextDeleter {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

enum class KeyFileResult { Loaded, Missing, Unusable };

KeyFileResult readKeyFile(const std::filesystem::path& path, SecretVault::Key& key,
                          const Logger& logger) {
  // O_NOFOLLOW refuses a symlink at the key path. Any open error other than ENOENT reports the
  // file as unusable rather than missing, so no new key is written in its place.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno == ENOENT ? KeyFileResult::Missing : KeyFileResult::Unusable;
  struct stat info {};
  ::fstat(fd, &info);
  // Any group or other permission bit (mask 077) is dropped by narrowing the file to 0600.
  if ((info.st_mode & 077) != 0) {
    logger.warn("Key file permissions were too open; restricting them to the owner");
    ::fchmod(fd, 0600);
  }
  const auto got = ::read(fd, key.data(), key.size());
  char extra = 0;
  // Probing for one more byte demands a file of exactly the key size: 32 bytes read, then end of
  // file (0).
  const auto more = ::read(fd, &extra, 1);
  ::close(fd);
  if (got != static_cast<ssize_t>(key.size()) || more != 0) {
    logger.warn("Key file", path.string(), "is damaged; stored credentials can't be opened");
    return KeyFileResult::Unusable;
  }
  return KeyFileResult::Loaded;
}

bool writeKeyFile(const std::filesystem::path& path, const SecretVault::Key& key) {
  // O_EXCL never replaces an existing file, and mode 0600 makes the file owner-only from its
  // creation.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  const bool ok =
      ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(fd) == 0;
  ::close(fd);
  // A partly written or unsynced file is removed, so a later start finds it missing rather than
  // damaged.
  if (!ok) ::unlink(path.c_str());
  return ok;
}

}  // namespace

SecretVault::Key SecretVault::randomKey() {
  Key key{};
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) {
    throw CryptoError("No random bytes for a new key");
  }
  return key;
}

SecretVault SecretVault::forDataDirectory(const std::filesystem::path& directory,
                                          const Logger& logger) {
  const auto keyPath = directory / KEY_FILE_NAME;
  Key key{};
  switch (readKeyFile(keyPath, key, logger)) {
    case KeyFileResult::Loaded:
      return SecretVault(key);
    case KeyFileResult::Unusable:
      // A damaged or unreadable key file gets a key for this process only. Nothing is stored, so
      // the file stays as found, and values sealed under its key no longer unseal.
      return SecretVault(randomKey());
    case KeyFileResult::Missing:
      break;
  }
  if (const auto serviceKey = lookupSecretServiceKey(directory)) return SecretVault(*serviceKey);
  key = randomKey();
  if (storeSecretServiceKey(directory, key)) return SecretVault(key);
  if (!writeKeyFile(keyPath, key)) {
    logger.warn("No place to keep the credentials key; credentials last for this session only");
  }
  return SecretVault(key);
}

std::string SecretVault::seal(std::string_view plaintext) const {
  // GCM adds no padding, so the ciphertext is as long as the plaintext. Sealing 5 bytes gives 12 +
  // 5 + 16 = 33 bytes, which is 44 base64 characters, or 49 with the prefix.
  std::vector<unsigned char> out(NONCE_SIZE + plaintext.size() + TAG_SIZE);
  if (RAND_bytes(out.data(), NONCE_SIZE) != 1) {
    throw CryptoError("No random bytes for a nonce");
  }
  const CipherContext context(EVP_CIPHER_CTX_new());
  int length = 0;
  // The random nonce serves as the GCM IV. Final writes no bytes, so the tag goes into the slot
  // right after the plaintext-sized ciphertext.
  if (!context ||
      EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key_.data(), out.data()) != 1 ||
      EVP_EncryptUpdate(context.get(), out.data() + NONCE_SIZE, &length,
                        reinterpret_cast<const unsigned char*>(plaintext.data()),
                        static_cast<int>(plaintext.size())) != 1 ||
      EVP_EncryptFinal_ex(context.get(), out.data() + NONCE_SIZE + length, &length) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, TAG_SIZE,
                          out.data() + NONCE_SIZE + plaintext.size()) != 1) {
    throw CryptoError("Sealing failed");
  }
  return std::string(PREFIX) +
         base64Encode(std::string_view(reinterpret_cast<const char*>(out.data()), out.size()));
}

std::optional<std::string> SecretVault::unseal(std::string_view sealed) const {
  if (!isSealed(sealed)) return std::nullopt;
  const auto decoded = base64Decode(sealed.substr(PREFIX.size()));
  // 28 bytes is the smallest valid input, the seal of an empty string. Anything shorter, or text
  // that is not base64, is rejected before any decryption.
  if (!decoded || decoded->size() < NONCE_SIZE + TAG_SIZE) return std::nullopt;
  const std::vector<unsigned char> bytesHeld(decoded->begin(), decoded->end());
  const auto* bytes = &bytesHeld;
  const std::size_t cipherSize = bytes->size() - NONCE_SIZE - TAG_SIZE;
  std::string plaintext(cipherSize, '\0');
  std::vector<unsigned char> tag(bytes->end() - TAG_SIZE, bytes->end());
  const CipherContext context(EVP_CIPHER_CTX_new());
  int length = 0;
  // The expected tag must be set before DecryptFinal, which is where a wrong key or any altered
  // byte makes the check fail.
  if (!context ||
      EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key_.data(), bytes->data()) !=
          1 ||
      EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char*>(plaintext.data()), &length,
                        bytes->data() + NONCE_SIZE, static_cast<int>(cipherSize)) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, TAG_SIZE, tag.data()) != 1 ||
      EVP_DecryptFinal_ex(context.get(),
                          reinterpret_cast<unsigned char*>(plaintext.data()) + length,
                          &length) != 1) {
    return std::nullopt;
  }
  return plaintext;
}

// Only the prefix is checked, so true here does not mean unseal will succeed.
bool SecretVault::isSealed(std::string_view text) {
  return text.starts_with(PREFIX);
}

}  // namespace nerix
