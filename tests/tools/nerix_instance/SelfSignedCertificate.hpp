#pragma once

#include <filesystem>

namespace nerix::instance::test {

// Writes a fresh self-signed certificate for the address 127.0.0.1 (and its P-256 key) as PEM
// files into `directory`.
struct SelfSignedCertificate {
  std::filesystem::path certificate;
  std::filesystem::path privateKey;
};

SelfSignedCertificate makeSelfSignedCertificate(const std::filesystem::path& directory);

}  // namespace nerix::instance::test
