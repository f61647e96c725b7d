/*
 * Makes throw-away X.509 material with OpenSSL for TLS tests. It builds either a CA plus a signed
 * leaf, held in memory as PEM text, or a self-signed certificate written as PEM files into a fresh
 * temporary directory. Both paths build a v3 certificate with a P-256 key, add extensions through
 * a configuration context, sign with SHA-256 and free the OpenSSL objects before returning. An
 * OpenSSL or file failure aborts the binary instead of throwing.
 */
#include "support/tls_cert.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace halvek::testing {
namespace {

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "test certificate: %s failed\n", what);
  std::abort();
}

void add_extension(X509* cert, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The certificate is passed as both issuer and subject, which suits the self-signed certificate
  // this overload is used for.
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (ext == nullptr || X509_add_ext(cert, ext, -1) != 1) die("X509_add_ext");
  X509_EXTENSION_free(ext);
}

std::string pem_of(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  if (bio == nullptr || PEM_write_bio_X509(bio, cert) != 1) die("PEM_write_bio_X509");
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  // The memory BIO owns data, so the bytes are copied before BIO_free.
  std::string out(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  return out;
}

std::string pem_of(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  if (bio == nullptr || PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
    die("PEM_write_bio_PrivateKey");
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  return out;
}

// An unsigned certificate for `key` named `common_name`, issued by `issuer` (itself when null).
X509* new_certificate(EVP_PKEY* key, const char* common_name, X509* issuer, long serial) {
  X509* cert = X509_new();
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  // The certificate is valid from an hour ago to seven days ahead, so it is already valid when
  // checked at once.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 7 * 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  X509_set_issuer_name(cert, issuer != nullptr ? X509_get_subject_name(issuer) : name);
  return cert;
}

void add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The issuer set in the context is where an authority key identifier of "keyid" takes its key id
  // from.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (ext == nullptr || X509_add_ext(cert, ext, -1) != 1) die("X509_add_ext");
  X509_EXTENSION_free(ext);
}

}  // namespace

TestPki make_test_pki(const std::vector<std::string>& leaf_names) {
  EVP_PKEY* ca_key = EVP_EC_gen("P-256");
  EVP_PKEY* leaf_key = EVP_EC_gen("P-256");
  if (ca_key == nullptr || leaf_key == nullptr) die("EVP_EC_gen");

  X509* ca = new_certificate(ca_key, "halvek test CA", nullptr, 1);
  add_extension(ca, ca, NID_basic_constraints, "critical,CA:TRUE");
  add_extension(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign");
  // The CA needs its subject key identifier here, before the leaf's authority key identifier
  // copies it from the issuer.
  add_extension(ca, ca, NID_subject_key_identifier, "hash");
  if (X509_sign(ca, ca_key, EVP_sha256()) == 0) die("X509_sign");

  X509* leaf = new_certificate(leaf_key, "halvek test peer", ca, 2);
  add_extension(leaf, ca, NID_basic_constraints, "critical,CA:FALSE");
  add_extension(leaf, ca, NID_key_usage, "critical,digitalSignature");
  add_extension(leaf, ca, NID_ext_key_usage, "serverAuth");
  add_extension(leaf, ca, NID_authority_key_identifier, "keyid");
  std::string sans;
  for (const auto& n : leaf_names) sans += (sans.empty() ? "" : ",") + n;
  if (!sans.empty()) add_extension(leaf, ca, NID_subject_alt_name, sans);
  // The leaf is signed with the CA's key, so it verifies against the CA certificate.
  if (X509_sign(leaf, ca_key, EVP_sha256()) == 0) die("X509_sign");

  // The PEM texts are copied out before the certificates and keys are freed; the leaf key PEM is
  // unencrypted.
  TestPki out{pem_of(ca), pem_of(leaf), pem_of(leaf_key)};
  X509_free(leaf);
  X509_free(ca);
  EVP_PKEY_free(leaf_key);
  EVP_PKEY_free(ca_key);
  return out;
}

TlsCertificate::~TlsCertificate() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing; an empty directory means none was
  // made.
  if (!directory.empty()) std::filesystem::remove_all(directory, ec);
}

std::unique_ptr<TlsCertificate> make_self_signed_certificate(const std::vector<std::string>& alt_names) {
  auto out = std::make_unique<TlsCertificate>();
  std::string tmpl = (std::filesystem::temp_directory_path() / "halvek-tls-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place in the string's own buffer and creates the directory.
  if (mkdtemp(tmpl.data()) == nullptr) die("mkdtemp");
  out->directory = tmpl;
  out->cert_file = tmpl + "/cert.pem";
  out->key_file = tmpl + "/key.pem";

  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (key == nullptr) die("EVP_EC_gen");
  X509* cert = X509_new();
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 7 * 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("halvek test"), -1, -1,
                             0);
  X509_set_issuer_name(cert, name);
  add_extension(cert, NID_basic_constraints, "critical,CA:TRUE");
  // CA:TRUE with keyCertSign lets the certificate act as its own trust anchor, and
  // digitalSignature lets it sign as a TLS server.
  add_extension(cert, NID_key_usage, "critical,digitalSignature,keyCertSign");
  std::string sans;
  for (const auto& n : alt_names) sans += (sans.empty() ? "" : ",") + n;
  if (!sans.empty()) add_extension(cert, NID_subject_alt_name, sans);
  if (X509_sign(cert, key, EVP_sha256()) == 0) die("X509_sign");

  FILE* f = std::fopen(out->cert_file.c_str(), "w");
  if (f == nullptr || PEM_write_X509(f, cert) != 1) die("writing the certificate");
  std::fclose(f);
  f = std::fopen(out->key_file.c_str(), "w");
  if (f == nullptr || PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) != 1) die("writing the key");
  std::fclose(f);
  X509_free(cert);
  EVP_PKEY_free(key);
  return out;
}

}  // namespace halvek::testing
