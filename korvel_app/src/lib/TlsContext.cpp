/*
 * Builds the client TLS context that connections share, and names the server for each connection;
 * the header's prepareClientTls calls setTlsServerName before it adds host-name verification.
 */
#include "lib/TlsContext.hpp"

#include <openssl/ssl.h>

#include <boost/asio/ip/address.hpp>

namespace nerix {

namespace ssl = boost::asio::ssl;

ssl::context makeClientTlsContext(
    const std::optional<std::filesystem::path>& extraCertificateAuthority) {
  ssl::context tls(ssl::context::tls_client);
  tls.set_default_verify_paths();
  if (extraCertificateAuthority) tls.load_verify_file(extraCertificateAuthority->string());
  tls.set_verify_mode(ssl::verify_peer);
  tls.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                  ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
  return tls;
}

bool setTlsServerName(SSL* ssl, const std::string& host) {
  boost::system::error_code notAnAddress;
  boost::asio::ip::make_address(host, notAnAddress);
  // A host that parses as an IP address gets no SNI name, and that counts as success, not failure.
  if (!notAnAddress) return true;
  return SSL_set_tlsext_host_name(ssl, host.c_str()) != 0;
}

}  // namespace nerix
