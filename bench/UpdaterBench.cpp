// The cost of accepting an update package: verifying its minisign signature (prehashed "ED" and
// legacy "Ed") and installing it over a program file (write, flush, read back, rename).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "updater/LinuxInstaller.hpp"
#include "updater/MinisignSignature.hpp"

namespace {

using nerix::updater::MinisignPublicKey;
using nerix::updater::MinisignSignature;

// A unique_ptr deleter, so the generated key pair is freed on every path out of the constructor.
struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// One-shot Ed25519 signing: EdDSA takes no separate digest, so the digest argument is null.
// `length` goes in as the buffer size (64) and comes back as the bytes written.
std::array<unsigned char, 64> sign(EVP_PKEY* key, const std::string& message) {
  std::array<unsigned char, 64> signature{};
  std::size_t length = signature.size();
  const std::unique_ptr<EVP_MD_CTX, MdCtxFree> context(EVP_MD_CTX_new());
  EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key);
  EVP_DigestSign(context.get(), signature.data(), &length,
                 reinterpret_cast<const unsigned char*>(message.data()), message.size());
  return signature;
}

// Deterministic pseudo-random content (seed 42); each byte is the low 8 bits of one 64-bit draw.
std::string package(std::size_t size) {
  std::string bytes(size, '\0');
  std::mt19937_64 random(42);
  for (auto& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

// A key pair and a signature of `bytes` in the minisign form, made with OpenSSL.
struct Signed {
  MinisignPublicKey key;
  MinisignSignature signature;

  // With `prehashed`, the signed message is the 64-byte BLAKE2b-512 digest of `bytes` rather than
  // `bytes` itself. The global signature covers the 64 signature bytes followed by the trusted
  // comment.
  Signed(const std::string& bytes, bool prehashed) {
    EVP_PKEY* raw = nullptr;
    const std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> generator(
        EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), EVP_PKEY_CTX_free);
    EVP_PKEY_keygen_init(generator.get());
    EVP_PKEY_keygen(generator.get(), &raw);
    const std::unique_ptr<EVP_PKEY, PkeyFree> pair(raw);
    // In/out size for the raw public key, which is written straight into `key.key`.
    std::size_t length = key.key.size();
    EVP_PKEY_get_raw_public_key(pair.get(), key.key.data(), &length);
    // The signature copies this fixed key id, so the key and the signature carry the same id.
    key.keyId = {1, 2, 3, 4, 5, 6, 7, 8};

    std::string message = bytes;
    if (prehashed) {
      message.assign(64, '\0');
      unsigned int digestLength = 0;
      EVP_Digest(bytes.data(), bytes.size(), reinterpret_cast<unsigned char*>(message.data()),
                 &digestLength, EVP_blake2b512(), nullptr);
    }
    signature.algorithm = prehashed ? "ED" : "Ed";
    signature.keyId = key.keyId;
    signature.signature = sign(pair.get(), message);
    signature.trustedComment = "timestamp:1700000000\tfile:nerix";
    std::string global(reinterpret_cast<const char*>(signature.signature.data()), 64);
    global += signature.trustedComment;
    signature.globalSignature = sign(pair.get(), global);
  }
};

void BM_VerifyPackage(benchmark::State& state) {
  // `range(0)` is a size in MiB: 64 << 20 = 67 108 864 bytes.
  const auto bytes = package(static_cast<std::size_t>(state.range(0)) << 20);
  const Signed signedPackage(bytes, state.range(1) == 1);
  for (auto _ : state) signedPackage.signature.verify(signedPackage.key, bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
  state.SetLabel(state.range(1) == 1 ? "ED (BLAKE2b-512 prehash)" : "Ed (legacy)");
}
// Two runs over the same 64 MiB package, one signed with the "ED" form (range(1) = 1) and one with
// "Ed".
BENCHMARK(BM_VerifyPackage)->Args({64, 1})->Args({64, 0})->Unit(benchmark::kMillisecond);

void BM_InstallPackage(benchmark::State& state) {
  const auto bytes = package(static_cast<std::size_t>(state.range(0)) << 20);
  const auto directory = std::filesystem::temp_directory_path() / "nerix-updater-bench";
  std::filesystem::create_directories(directory);
  const auto program = directory / "nerix";
  // An existing program file at the path, which the installer replaces on each iteration.
  std::ofstream(program) << "old program";
  nerix::updater::LinuxInstaller installer(program);
  // Every iteration installs the same bytes over the same path, so each run repeats the full write
  // and replace.
  for (auto _ : state) installer.install({}, bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
  std::filesystem::remove_all(directory);
}
BENCHMARK(BM_InstallPackage)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace
