/*
 * Checks the secret vault. seal and unseal round-trip any bytes, including empty text and an
 * embedded NUL, and isSealed recognises sealed text. Each seal differs because it uses a fresh
 * nonce. unseal returns nullopt for altered, truncated, malformed, unsealed or foreign-key input.
 * forDataDirectory reuses one key per data directory across instances, keeping it in a key file
 * or, in a Secret Service session, in the keyring.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "lib/SecretVault.hpp"
#include "support/TempDirectory.hpp"

namespace nerix {
namespace {

TEST(SecretVault, SealsAndOpensAndRefusesAlteredOrForeignText) {
  const SecretVault vault(SecretVault::randomKey());
  for (const auto& plain :
       std::vector<std::string>{"", "t", std::string(1000, 'z'), std::string("a\0b", 3)}) {
    const auto sealed = vault.seal(plain);
    EXPECT_TRUE(SecretVault::isSealed(sealed));
    EXPECT_EQ(vault.unseal(sealed), plain);
  }
  const auto sealed = vault.seal("session-token");
  EXPECT_NE(vault.seal("session-token"), sealed) << "each seal uses a fresh nonce";
  auto altered = sealed;
  // Changing one character near the end must make authentication fail rather than yield altered
  // text.
  altered[altered.size() - 3] = altered[altered.size() - 3] == 'A' ? 'B' : 'A';
  EXPECT_EQ(vault.unseal(altered), std::nullopt);
  EXPECT_EQ(vault.unseal(sealed.substr(0, sealed.size() - 4)), std::nullopt);
  EXPECT_EQ(vault.unseal("nxs1:!!!!"), std::nullopt);
  EXPECT_EQ(vault.unseal("plain"), std::nullopt);
  // A vault with another random key cannot open the text.
  EXPECT_EQ(SecretVault(SecretVault::randomKey()).unseal(sealed), std::nullopt);
}

TEST(SecretVault, TheKeyFileIsReusedByTheNextRun) {
  const testing::TempDirectory dir;
  const auto sealed = SecretVault::forDataDirectory(dir.path()).seal("kept");
  EXPECT_EQ(SecretVault::forDataDirectory(dir.path()).unseal(sealed), "kept");
}

// Runs inside a private D-Bus session with a keyring (see with-secret-service.sh); skipped
// elsewhere so that tests never touch the developer's own keyring.
TEST(SecretServiceVault, TheKeyLivesInTheSecretServiceAndNoKeyFileIsWritten) {
  // Both a bus address and the opt-in variable are needed, so an ordinary desktop session is never
  // used.
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!bus || !*bus || !std::getenv("NERIX_TEST_SECRET_SERVICE")) {
    GTEST_SKIP() << "no private Secret Service session";
  }
  const testing::TempDirectory dir;
  const auto sealed = SecretVault::forDataDirectory(dir.path()).seal("kept in the keyring");
  // With the keyring available, no vault.key file is written into the data directory.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "vault.key"));
  ASSERT_TRUE(lookupSecretServiceKey(dir.path()));
  EXPECT_EQ(SecretVault::forDataDirectory(dir.path()).unseal(sealed), "kept in the keyring");
  // Another data directory gets its own key.
  const testing::TempDirectory other;
  EXPECT_EQ(SecretVault::forDataDirectory(other.path()).unseal(sealed), std::nullopt);
}

}  // namespace
}  // namespace nerix
