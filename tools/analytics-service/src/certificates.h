// The service's certificates: its own certificate authority, kept in the
// service folder and shared by every service run on that folder, and the
// server certificate made from it at every start.
//
//   Identity ca = LoadOrCreateCA(dir);                  // dir/ca.pem, dir/ca-key.pem
//   Identity leaf = MakeServerIdentity(ca, CertKind::Signed);
//   WriteIdentity(leaf, dir + "/server.pem", dir + "/server-key.pem");
//
// Keys are EC P-256. Files are written whole (a temporary file renamed into
// place), private keys with mode 0600, so a service reading them never sees
// half a file. LoadOrCreateCA holds an flock on dir/ca.lock while it looks for
// the CA and makes it, so services started together on one folder all end up
// with the same CA.
//
// Failures throw std::runtime_error with a message fit for the user.
// Thread safety: the functions keep no state and may run on any thread.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

namespace analytics_service {

struct X509Deleter {
  void operator()(X509* x) const { X509_free(x); }
};
struct KeyDeleter {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};

struct Identity {
  std::unique_ptr<X509, X509Deleter> certificate;
  std::unique_ptr<EVP_PKEY, KeyDeleter> key;
};

enum class CertKind {
  Signed,      // issued by the CA for localhost, 127.0.0.1 and ::1
  SelfSigned,  // the same names, signed by its own key
  WrongHost,   // issued by the CA, but only for wrong.example
};

Identity LoadOrCreateCA(const std::string& dir);
Identity MakeServerIdentity(const Identity& ca, CertKind kind);
// Reads a certificate and its private key and checks that they belong together.
Identity LoadIdentity(const std::string& certFile, const std::string& keyFile);
void WriteIdentity(const Identity& identity, const std::string& certFile, const std::string& keyFile);

}  // namespace analytics_service
