// The vault key in the desktop's Secret Service (GNOME Keyring, KWallet, KeePassXC).
#include <cstdlib>

#include "lib/SecretVault.hpp"

#ifdef NERIX_HAVE_LIBSECRET
#include <libsecret/secret.h>
#include <openssl/evp.h>

#include <cstring>
#endif

namespace nerix {

#ifdef NERIX_HAVE_LIBSECRET
namespace {

// The schema keys the secret by the data directory path, so each data directory has its own key
// entry in the Secret Service. It is built once on first use and shared by lookup and store.
const SecretSchema* vaultSchema() {
  static const SecretSchema schema = [] {
    SecretSchema value{};
    value.name = "app.nerix.desktop.VaultKey";
    value.flags = SECRET_SCHEMA_NONE;
    value.attributes[0] = {"data_directory", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return value;
  }();
  return &schema;
}

// Without a session bus there is no Secret Service; asking would only start a helper process.
bool sessionBusPresent() {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // An unset variable and an empty one both count as no bus.
  return bus && *bus;
}

}  // namespace

std::optional<SecretVault::Key> lookupSecretServiceKey(const std::filesystem::path& directory) {
  if (!sessionBusPresent()) return std::nullopt;
  GError* error = nullptr;
  // Lookup errors are freed and then treated the same as finding no entry.
  gchar* stored = secret_password_lookup_sync(vaultSchema(), nullptr, &error, "data_directory",
                                              directory.c_str(), nullptr);
  if (error) g_error_free(error);
  if (!stored) return std::nullopt;
  SecretVault::Key key{};
  unsigned char decoded[48] = {};
  // The key is kept as base64 text. The 32 key bytes encode to 44 characters, which
  // EVP_DecodeBlock turns back into 33 bytes because it counts the padding as a byte. That is why
  // the length is checked as at least the key size rather than equal to it.
  const int length = EVP_DecodeBlock(decoded, reinterpret_cast<const unsigned char*>(stored),
                                     static_cast<int>(std::strlen(stored)));
  secret_password_free(stored);
  if (length < static_cast<int>(key.size())) return std::nullopt;
  std::memcpy(key.data(), decoded, key.size());
  OPENSSL_cleanse(decoded, sizeof decoded);
  return key;
}

bool storeSecretServiceKey(const std::filesystem::path& directory, const SecretVault::Key& key) {
  if (!sessionBusPresent()) return false;
  // For the 32-byte key, EVP_EncodeBlock writes 44 characters and a terminating NUL.
  char encoded[64] = {};
  EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded), key.data(),
                  static_cast<int>(key.size()));
  GError* error = nullptr;
  // The secret is stored in the default collection under the same directory attribute the lookup
  // uses, so a later lookup for this directory finds it.
  const gboolean stored = secret_password_store_sync(
      vaultSchema(), SECRET_COLLECTION_DEFAULT, "Nerix Desktop credentials key", encoded, nullptr,
      &error, "data_directory", directory.c_str(), nullptr);
  // The text form of the key is wiped whether or not storing worked.
  OPENSSL_cleanse(encoded, sizeof encoded);
  if (error) g_error_free(error);
  return stored;
}

#else

// Without libsecret both functions report that no service answers, so forDataDirectory falls
// through to the key file.
std::optional<SecretVault::Key> lookupSecretServiceKey(const std::filesystem::path&) {
  return std::nullopt;
}
bool storeSecretServiceKey(const std::filesystem::path&, const SecretVault::Key&) {
  return false;
}

#endif

}  // namespace nerix
