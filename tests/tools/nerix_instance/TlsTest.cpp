/*
 * Starts an instance with a freshly generated self-signed certificate and key, and checks that
 * HTTPS, the secure gateway and fault injection work over TLS. It also checks that clients which
 * do not trust the certificate, or do not use TLS, get no answer. Each test builds a new fixture,
 * so the directory, certificate and instance are created in member order before the test body
 * runs.
 */
#include <gtest/gtest.h>

#include "InstanceTest.hpp"
#include "SelfSignedCertificate.hpp"
#include "TemporaryDirectory.hpp"
#include "TestGatewayClient.hpp"

namespace nerix::instance::test {
namespace {

class InstanceTlsTest : public ::testing::Test {
 protected:
  TemporaryDirectory directory;
  // Member order matters here: the directory must exist before the certificate is written into it,
  // and the certificate must exist before the instance starts with its paths.
  SelfSignedCertificate certificate = makeSelfSignedCertificate(directory.path());
  InstanceProcess instance{
      {"--cert", certificate.certificate.string(), "--key", certificate.privateKey.string()}};
  std::string port = std::to_string(instance.port());
};

TEST_F(InstanceTlsTest, ServesHttpsWithEndpointsOnTheSecureSchemes) {
  EXPECT_EQ(instance.readyLine(), "nerix-instance listening on https://127.0.0.1:" + port);
  TestHttpClient client(instance.port(), certificate.certificate);
  const auto discovery = client.get("/.well-known/korvel");
  ASSERT_EQ(discovery.status, 200u) << discovery.failure;
  const auto endpoints = member(discovery.json(), "endpoints");
  EXPECT_EQ(text(endpoints, "api"), "https://127.0.0.1:" + port + "/api");
  EXPECT_EQ(text(endpoints, "gateway"), "wss://127.0.0.1:" + port + "/gateway");

  EXPECT_EQ(text(client.get("/api/v1/users/@me", kAdaToken).json(), "username"), "ada");
  // A single connection across both requests shows the server keeps TLS connections alive.
  EXPECT_EQ(client.connectionsOpened(), 1);
}

TEST_F(InstanceTlsTest, GatewayWorksOverTls) {
  TestGatewayClient gateway(instance.port(), kGatewayTarget, certificate.certificate);
  const auto ready = gateway.identify(kAdaToken);
  EXPECT_EQ(text(member(member(ready, "d"), "user"), "username"), "ada");
  gateway.send(boost::json::object{{"op", 1}, {"d", 1}});
  EXPECT_EQ(member(gateway.next(), "op"), 11);
  TestHttpClient client(instance.port(), certificate.certificate);
  // This asks the server to close the gateway with code 4000; the next assertion expects that code
  // to reach the client's close frame.
  ASSERT_EQ(client.request("POST", "/_control/gateway", R"({"action":"close","code":4000})").status,
            200u);
  EXPECT_EQ(gateway.waitForClose(), 4000);
}

TEST_F(InstanceTlsTest, FaultsWorkOverTls) {
  TestHttpClient client(instance.port(), certificate.certificate);
  ASSERT_EQ(client
                .request("POST", "/_control/faults",
                         R"([{"path":"/api/v1/users/@me","kind":"close_mid_body","times":1},
                               {"path":"/api/v1/users/@me","kind":"close","times":1}])")
                .status,
            200u);
  // The two single-use faults are expected in turn: first a body cut short, then a closed
  // connection, and after that a normal answer.
  EXPECT_EQ(client.get("/api/v1/users/@me", kAdaToken).failure, "partial");
  EXPECT_EQ(client.get("/api/v1/users/@me", kAdaToken).failure, "closed");
  EXPECT_EQ(client.get("/api/v1/users/@me", kAdaToken).status, 200u);
}

TEST_F(InstanceTlsTest, ClientsThatCannotVerifyOrDoNotSpeakTlsGetNoAnswer) {
  const TemporaryDirectory otherDirectory;
  const auto stranger = makeSelfSignedCertificate(otherDirectory.path());
  TestHttpClient distrustful(instance.port(), stranger.certificate);
  // A certificate the client does not trust fails the TLS handshake, which the client reports as a
  // connect failure.
  EXPECT_TRUE(distrustful.get("/.well-known/korvel").failure.starts_with("connect:"));

  TestHttpClient plain(instance.port());
  // A plaintext request to the TLS port never gets a complete response.
  EXPECT_FALSE(plain.get("/.well-known/korvel").complete());

  TestHttpClient trusting(instance.port(), certificate.certificate);
  EXPECT_EQ(trusting.get("/.well-known/korvel").status, 200u);
}

}  // namespace
}  // namespace nerix::instance::test
