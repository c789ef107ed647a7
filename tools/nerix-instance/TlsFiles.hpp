#pragma once

#include <filesystem>

namespace nerix::instance {

// Certificate and key that switch the server to HTTPS.
struct TlsFiles {
  std::filesystem::path certificate;  // PEM chain
  std::filesystem::path privateKey;   // PEM
};

}  // namespace nerix::instance
