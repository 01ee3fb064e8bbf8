/*
 * Builds a throwaway PKI with OpenSSL. The constructor makes a P-256 key and a self-signed CA
 * certificate, keeps both for signing, and writes the certificate as PEM. IssueServerCert makes a
 * fresh key for each server certificate, signs it with the CA key, writes the certificate and key
 * files under FFolder, and frees its own objects; the CA objects are freed by the destructor. The
 * helpers throw runtime_error when a step fails.
 */
#include "tests/support/test_pki.h"

#include <cstdio>
#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdexcept>

namespace vornix::test {

namespace {

EVP_PKEY* NewKey() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (!key) throw std::runtime_error("test key generation failed");
  return key;
}

void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The context names the issuer and the subject certificate, so values such as "hash" for the
  // subject key identifier can be computed; nodb means there is no config database and the values
  // are taken literally.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (!ext) throw std::runtime_error("test certificate extension failed: " + value);
  // X509_add_ext stores a copy, so the local extension is freed here.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

X509* NewCert(EVP_PKEY* key, long serial, const std::vector<std::pair<std::string, std::string>>& subject) {
  X509* cert = X509_new();
  // Version value 2 means X.509 v3, since the field is zero-based; v3 is needed for the
  // extensions.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  // Valid from one hour before now until seven days ahead, so the certificate is already valid
  // when checked at once.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 7 * 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  for (const auto& [field, value] : subject)
    X509_NAME_add_entry_by_txt(name, field.c_str(), MBSTRING_ASC, reinterpret_cast<const unsigned char*>(value.c_str()), -1, -1,
                               0);
  return cert;
}

// The file is closed before the result is checked, so it is closed on failure too; write returns
// nonzero on success.
template <class F> void WritePem(const std::string& path, F write) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) throw std::runtime_error("cannot write " + path);
  const int ok = write(f);
  std::fclose(f);
  if (!ok) throw std::runtime_error("cannot write " + path);
}

} // namespace

TTestPki::TTestPki(const std::string& folder, const std::string& name) : FFolder(folder) {
  EVP_PKEY* key = NewKey();
  X509* cert = NewCert(key, 1, {{"O", name}, {"CN", name + " Test CA"}});
  // Issuer equal to its own subject, together with signing by its own key, makes it self-signed.
  X509_set_issuer_name(cert, X509_get_subject_name(cert));
  AddExtension(cert, cert, NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(cert, cert, NID_key_usage, "critical,keyCertSign,cRLSign");
  AddExtension(cert, cert, NID_subject_key_identifier, "hash");
  // Signing comes after every extension, because the signature covers them.
  X509_sign(cert, key, EVP_sha256());
  FKey = key;
  FCert = cert;
  // FFolder is used directly as a prefix, so it must end with '/', as TTempDir::Path does; for
  // example "/tmp/x/" and "Test" give "/tmp/x/Test-ca.pem".
  FCAFile = FFolder + name + "-ca.pem";
  WritePem(FCAFile, [&](FILE* f) { return PEM_write_X509(f, cert); });
}

TTestPki::~TTestPki() {
  X509_free(static_cast<X509*>(FCert));
  EVP_PKEY_free(static_cast<EVP_PKEY*>(FKey));
}

TTestPki::TServerCert TTestPki::IssueServerCert(const std::string& fileStem, const std::string& organisation,
                                                const std::string& commonName, const std::vector<std::string>& altNames) const {
  return IssueServerCert(fileStem, {{"O", organisation}, {"CN", commonName}}, altNames);
}

TTestPki::TServerCert TTestPki::IssueServerCert(const std::string& fileStem,
                                                const std::vector<std::pair<std::string, std::string>>& subject,
                                                const std::vector<std::string>& altNames) const {
  // Static, so the count is shared by every TTestPki in the process: the first server certificate
  // gets 101, the next 102, while each CA uses 1.
  static long serial = 100;
  auto* caCert = static_cast<X509*>(FCert);
  EVP_PKEY* key = NewKey();
  X509* cert = NewCert(key, ++serial, subject);
  X509_set_issuer_name(cert, X509_get_subject_name(caCert));
  AddExtension(cert, caCert, NID_basic_constraints, "critical,CA:FALSE");
  AddExtension(cert, caCert, NID_key_usage, "critical,digitalSignature,keyEncipherment");
  AddExtension(cert, caCert, NID_ext_key_usage, "serverAuth");
  std::string san;
  for (const auto& n : altNames) san += (san.empty() ? "" : ",") + n;
  if (!san.empty()) AddExtension(cert, caCert, NID_subject_alt_name, san);
  // Signed with the CA's key FKey, not with the new key.
  X509_sign(cert, static_cast<EVP_PKEY*>(FKey), EVP_sha256());
  // For example stem "srv" gives FFolder + "srv.pem" and FFolder + "srv-key.pem"; the key is
  // written without a cipher, so the file is not encrypted.
  TServerCert out{FFolder + fileStem + ".pem", FFolder + fileStem + "-key.pem"};
  WritePem(out.CertFile, [&](FILE* f) { return PEM_write_X509(f, cert); });
  WritePem(out.KeyFile, [&](FILE* f) { return PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr); });
  X509_free(cert);
  EVP_PKEY_free(key);
  return out;
}

} // namespace vornix::test
