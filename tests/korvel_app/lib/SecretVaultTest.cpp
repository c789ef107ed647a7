#include <gtest/gtest.h>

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
  altered[altered.size() - 3] = altered[altered.size() - 3] == 'A' ? 'B' : 'A';
  EXPECT_EQ(vault.unseal(altered), std::nullopt);
  EXPECT_EQ(vault.unseal(sealed.substr(0, sealed.size() - 4)), std::nullopt);
  EXPECT_EQ(vault.unseal("nxs1:!!!!"), std::nullopt);
  EXPECT_EQ(vault.unseal("plain"), std::nullopt);
  EXPECT_EQ(SecretVault(SecretVault::randomKey()).unseal(sealed), std::nullopt);
}

TEST(SecretVault, TheKeyFileIsReusedByTheNextRun) {
  const testing::TempDirectory dir;
  const auto sealed = SecretVault::forDataDirectory(dir.path()).seal("kept");
  EXPECT_EQ(SecretVault::forDataDirectory(dir.path()).unseal(sealed), "kept");
}

}  // namespace
}  // namespace nerix
