#pragma once

#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <filesystem>
#include <optional>
#include <string>

namespace nerix {

// The TLS set-up every client connection shares: TLS 1.2 or newer, the peer verified against the
// system's trust store plus an optional extra authority (local instances with their own
// certificates). Throws when that authority cannot be read.
boost::asio::ssl::context makeClientTlsContext(
    const std::optional<std::filesystem::path>& extraCertificateAuthority);

// Names the server (SNI) for a host name; IP addresses are not named. False when OpenSSL refuses.
bool setTlsServerName(SSL* ssl, const std::string& host);

// Prepares one connection's handshake: SNI, and the certificate must name the host. False when
// the server name cannot be set.
template <typename TlsStream>
bool prepareClientTls(TlsStream& stream, const std::string& host) {
  if (!setTlsServerName(stream.native_handle(), host)) return false;
  stream.set_verify_callback(boost::asio::ssl::host_name_verification(host));
  return true;
}

}  // namespace nerix
