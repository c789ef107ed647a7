#include "SelfSignedCertificate.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace nerix::instance::test {
namespace {

// The free function is a template argument, so each unique_ptr alias stores no function pointer
// and frees through the right OpenSSL or C call.
template <auto Free>
struct Deleter {
  template <typename T>
  void operator()(T* pointer) const {
    Free(pointer);
  }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509_free>>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION_free>>;
using FilePtr = std::unique_ptr<FILE, Deleter<std::fclose>>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("certificate generation failed: ") + what);
}

FilePtr openForWriting(const std::filesystem::path& file) {
  FilePtr handle(std::fopen(file.c_str(), "wb"));
  check(handle != nullptr, "cannot open output file");
  return handle;
}

}  // namespace

SelfSignedCertificate makeSelfSignedCertificate(const std::filesystem::path& directory) {
  // A null key means generation failed; check stops here before the certificate is built.
  const KeyPtr key(EVP_EC_gen("P-256"));
  check(key != nullptr, "key");
  const CertPtr cert(X509_new());
  check(cert != nullptr, "certificate");
  // The version field counts from 0, so 2 means v3, which is needed for extensions.
  X509_set_version(cert.get(), 2);  // X.509 v3, for the subjectAltName extension
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  // The certificate is valid from one hour before now (-3600 s) to 24 h after now (86400 s).
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  check(X509_set_pubkey(cert.get(), key.get()) == 1, "public key");
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  // Issuer equals subject, which makes the certificate self-signed; the same key signs it below.
  check(X509_set_issuer_name(cert.get(), name) == 1, "issuer");
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // The certificate serves as both issuer and subject in the extension context, because it signs
  // itself.
  X509V3_set_ctx(&context, cert.get(), cert.get(), nullptr, nullptr, 0);
  for (const auto& [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                                   std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
    // X509_add_ext stores its own copy, so ExtPtr still frees the extension made here when the
    // loop iteration ends.
    const ExtPtr extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
    check(extension != nullptr && X509_add_ext(cert.get(), extension.get(), -1) == 1, "extension");
  }
  check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "signature");

  // The files are opened "wb", so earlier cert.pem and key.pem files in the directory are
  // overwritten. The key is written with no cipher, that is, unencrypted.
  SelfSignedCertificate files{directory / "cert.pem", directory / "key.pem"};
  const FilePtr certFile = openForWriting(files.certificate);
  check(PEM_write_X509(certFile.get(), cert.get()) == 1, "writing the certificate");
  const FilePtr keyFile = openForWriting(files.privateKey);
  check(PEM_write_PrivateKey(keyFile.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1,
        "writing the key");
  return files;
}

}  // namespace nerix::instance::test
