#pragma once
// A throw-away self-signed certificate for TLS peers on loopback. It is its own trust anchor,
// so a client that is given `cert_file` as its CA file accepts it and any other client does not.
#include <memory>
#include <string>
#include <vector>

namespace halvek::testing {

struct TlsCertificate {
  std::string directory;  // removed by the destructor
  std::string cert_file;  // PEM
  std::string key_file;   // PEM, unencrypted
  TlsCertificate() = default;
  TlsCertificate(const TlsCertificate&) = delete;
  TlsCertificate& operator=(const TlsCertificate&) = delete;
  ~TlsCertificate();
};

// Subject alternative names as OpenSSL writes them, e.g. {"DNS:localhost"}. Aborts the test
// binary if OpenSSL fails, which only a broken installation does.
std::unique_ptr<TlsCertificate> make_self_signed_certificate(const std::vector<std::string>& alt_names);

// A throw-away certificate authority and one leaf certificate it signed, made in memory as PEM
// texts. A peer loads the leaf from memory; only the CA certificate (never a key) needs to reach
// a file, for clients that read trust anchors from one.
struct TestPki {
  std::string ca_cert_pem;
  std::string leaf_cert_pem;
  std::string leaf_key_pem;
};
// `leaf_names` as for make_self_signed_certificate, e.g. {"DNS:localhost", "IP:127.0.0.1"}.
TestPki make_test_pki(const std::vector<std::string>& leaf_names);

}  // namespace halvek::testing
