/*
 * Makes, stores and loads the certificates and keys of a local HTTPS service with OpenSSL. A
 * certificate is built in a fixed order: key, basic fields, issuer name, extensions, and the
 * signature last, because it covers all the rest. The CA is made once per folder under a file lock
 * and loaded from then on, while server certificates are made from it on request. Files go through
 * a temporary file and a rename, and OpenSSL objects sit in owning pointers, so the exceptions
 * that report failures do not leak them.
 */
#include "certificates.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <utility>

namespace analytics_service {
namespace {

constexpr long kDay = 24L * 60 * 60;

// Adds the oldest error in OpenSSL's queue for this thread, if there is one, to the message.
[[noreturn]] void Fail(const std::string& what) {
  std::string message = what;
  if (unsigned long code = ERR_get_error()) {
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    message += std::string(": ") + text;
  }
  // Errors left in the queue would otherwise turn up in the message of a later, unrelated failure.
  ERR_clear_error();
  throw std::runtime_error(message);
}

[[noreturn]] void FailErrno(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

struct BioDeleter {
  void operator()(BIO* b) const { BIO_free(b); }
};
using BioPtr = std::unique_ptr<BIO, BioDeleter>;

// Owns one file descriptor and closes it on every way out, exceptions included; a negative number
// means it holds none.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

std::unique_ptr<EVP_PKEY, KeyDeleter> NewKey() {
  std::unique_ptr<EVP_PKEY, KeyDeleter> key(EVP_EC_gen("P-256"));
  if (!key) Fail("cannot make an EC P-256 key");
  return key;
}

// Builds the extension from OpenSSL's configuration text, such as "critical,CA:TRUE". The context
// names both certificates because some values are computed from them: "hash" from the subject's
// public key, "keyid" from the issuer's key identifier. The key and issuer must therefore be ready
// before this is called.
void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) Fail(std::string("cannot make certificate extension ") + OBJ_nid2sn(nid));
  // X509_add_ext stores a copy, so `ext` is freed here whether or not it worked; -1 appends at the
  // end.
  int added = X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
  if (!added) Fail("cannot add certificate extension");
}

// A certificate for `key` named `commonName`, valid from a day ago (so clocks
// a little behind still accept it) for `days`, with a random positive serial.
// It still needs its issuer name, extensions and signature.
std::unique_ptr<X509, X509Deleter> NewCertificate(EVP_PKEY* key, const std::string& commonName, long days) {
  std::unique_ptr<X509, X509Deleter> cert(X509_new());
  if (!cert || !X509_set_version(cert.get(), X509_VERSION_3)) Fail("cannot make a certificate");

  unsigned char serial[16];
  if (RAND_bytes(serial, sizeof serial) != 1) Fail("cannot make a random serial number");
  // Clearing the top bit keeps the number positive, and setting the next one keeps the first byte
  // from being zero: 0xff becomes 0x7f and 0x00 becomes 0x40.
  serial[0] = static_cast<unsigned char>((serial[0] & 0x7f) | 0x40);  // positive, full length
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  bool serialSet = bn && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get())) != nullptr;
  BN_free(bn);
  if (!serialSet) Fail("cannot set the serial number");

  // Both times count from now, so the whole period is `days` plus the one day before.
  if (!X509_gmtime_adj(X509_getm_notBefore(cert.get()), -kDay) ||
      !X509_time_adj_ex(X509_getm_notAfter(cert.get()), static_cast<int>(days), 0, nullptr)) {
    Fail("cannot set the validity period");
  }
  if (!X509_set_pubkey(cert.get(), key)) Fail("cannot set the public key");
  // This name belongs to the certificate, so the entry added below changes the certificate
  // directly; it must not be freed here.
  X509_NAME* name = X509_get_subject_name(cert.get());
  if (!X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                  reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0)) {
    Fail("cannot set the subject name");
  }
  return cert;
}

// Must come last: a change to the certificate's contents after this would make the signature
// invalid.
void Sign(X509* cert, EVP_PKEY* key) {
  if (X509_sign(cert, key, EVP_sha256()) <= 0) Fail("cannot sign the certificate");
}

std::string CertificatePEM(X509* cert) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || !PEM_write_bio_X509(bio.get(), cert)) Fail("cannot encode the certificate");
  char* data = nullptr;
  long size = BIO_get_mem_data(bio.get(), &data);
  // `data` points into the BIO's own memory, so the bytes are copied before `bio` frees it.
  return std::string(data, static_cast<std::size_t>(size));
}

// No cipher is given, so the key is written unencrypted; the file mode set by WriteIdentity is
// what limits who can read it.
std::string KeyPEM(EVP_PKEY* key) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || !PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr)) {
    Fail("cannot encode the private key");
  }
  char* data = nullptr;
  long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

// Writes `bytes` to a temporary file beside `path` and renames it into place,
// so a reader sees either the old file or the whole new one.
void WriteFileAtomically(const std::string& path, const std::string& bytes, mode_t mode) {
  // The temporary file is in the same folder because rename replaces a file in one step only
  // within one file system.
  std::string temp = path + ".XXXXXX";
  Fd fd(::mkostemp(temp.data(), O_CLOEXEC));  // made with mode 0600
  if (fd.get() < 0) FailErrno("cannot write " + path);
  auto fail = [&](const std::string& what) {
    // unlink may change errno, and the message must tell why the first call failed.
    int saved = errno;
    ::unlink(temp.c_str());
    errno = saved;
    FailErrno(what + " " + path);
  };
  std::size_t written = 0;
  while (written < bytes.size()) {
    // write may take only part of the bytes, so each round goes on from where the last one
    // stopped.
    ssize_t n = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail("cannot write");
    written += static_cast<std::size_t>(n);
  }
  // The mode is widened only once all bytes are written, and fchmod is not subject to the umask.
  // fsync comes before the rename so that the final name does not get contents that are not yet on
  // disk.
  if (::fchmod(fd.get(), mode) != 0 || ::fsync(fd.get()) != 0) fail("cannot write");
  // Released first, so the destructor does not close the same number again; close is checked
  // because it can still report a failed write.
  if (::close(fd.release()) != 0) fail("cannot write");
  if (::rename(temp.c_str(), path.c_str()) != 0) fail("cannot rename into");
}

// Reads the first certificate in the file only; others after it are not looked at.
std::unique_ptr<X509, X509Deleter> ReadCertificate(const std::string& path) {
  BioPtr bio(BIO_new_file(path.c_str(), "r"));
  if (!bio) Fail("cannot read certificate " + path);
  std::unique_ptr<X509, X509Deleter> cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  if (!cert) Fail("no PEM certificate in " + path);
  return cert;
}

std::unique_ptr<EVP_PKEY, KeyDeleter> ReadKey(const std::string& path) {
  BioPtr bio(BIO_new_file(path.c_str(), "r"));
  if (!bio) Fail("cannot read private key " + path);
  std::unique_ptr<EVP_PKEY, KeyDeleter> key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  if (!key) Fail("no unencrypted PEM private key in " + path);
  return key;
}

// Makes a root: issuer and subject are the same name, and it is signed with its own key. It is
// valid for 3650 days, ten times as long as the server certificates made from it.
Identity MakeCA() {
  Identity ca;
  ca.key = NewKey();
  ca.certificate = NewCertificate(ca.key.get(), "analytics-service local CA", 3650);
  X509* cert = ca.certificate.get();
  if (!X509_set_issuer_name(cert, X509_get_subject_name(cert))) Fail("cannot set the issuer name");
  AddExtension(cert, cert, NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(cert, cert, NID_key_usage, "critical,keyCertSign,cRLSign");
  // Server certificates copy this identifier into their authority key identifier, which lets a
  // client find the right CA.
  AddExtension(cert, cert, NID_subject_key_identifier, "hash");
  Sign(cert, ca.key.get());
  return ca;
}

}  // namespace

Identity LoadIdentity(const std::string& certFile, const std::string& keyFile) {
  Identity identity{ReadCertificate(certFile), ReadKey(keyFile)};
  // Compares the public halves, so a mixed-up pair fails here with both file names in the message
  // and not later in a handshake.
  if (X509_check_private_key(identity.certificate.get(), identity.key.get()) != 1) {
    Fail("the private key " + keyFile + " does not belong to the certificate " + certFile);
  }
  return identity;
}

void WriteIdentity(const Identity& identity, const std::string& certFile, const std::string& keyFile) {
  // The key goes first: whoever sees the new certificate finds its key beside it.
  WriteFileAtomically(keyFile, KeyPEM(identity.key.get()), 0600);
  // The certificate is public and may be read by everyone, unlike the key above.
  WriteFileAtomically(certFile, CertificatePEM(identity.certificate.get()), 0644);
}

// `dir` must already exist, since opening the lock file does not create folders.
Identity LoadOrCreateCA(const std::string& dir) {
  const std::string certFile = dir + "/ca.pem";
  const std::string keyFile = dir + "/ca-key.pem";
  const std::string lockFile = dir + "/ca.lock";

  // The lock has a file of its own because the CA files are put in place by rename, and a lock on
  // one of those would stay with the replaced file.
  Fd lock(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (lock.get() < 0) FailErrno("cannot open " + lockFile);
  while (::flock(lock.get(), LOCK_EX) != 0) {
    if (errno != EINTR) FailErrno("cannot lock " + lockFile);
  }
  // Held until `lock` closes: a service starting meanwhile waits here and then
  // finds the CA this one wrote.
  std::error_code ec;
  const bool haveCert = std::filesystem::exists(certFile, ec);
  const bool haveKey = std::filesystem::exists(keyFile, ec);
  if (haveCert && haveKey) return LoadIdentity(certFile, keyFile);
  if (haveCert || haveKey) {
    // Making a new CA here would replace one that clients may already trust.
    throw std::runtime_error(dir + " holds only one of ca.pem and ca-key.pem; remove it or supply the other");
  }
  Identity ca = MakeCA();
  // If the process dies between the two writes, only ca-key.pem is left, and the next call stops
  // at the check above.
  WriteIdentity(ca, certFile, keyFile);
  return ca;
}

// Makes a fresh key and a certificate valid for 365 days on each call. Signed and WrongHost differ
// only in the names they carry; SelfSigned has the names of Signed but takes itself as issuer and
// its own key as signer, so `ca` goes unused.
Identity MakeServerIdentity(const Identity& ca, CertKind kind) {
  Identity leaf;
  leaf.key = NewKey();
  const bool wrongHost = kind == CertKind::WrongHost;
  leaf.certificate = NewCertificate(leaf.key.get(), wrongHost ? "wrong.example" : "localhost", 365);
  X509* cert = leaf.certificate.get();
  X509* issuer = kind == CertKind::SelfSigned ? cert : ca.certificate.get();
  EVP_PKEY* signer = kind == CertKind::SelfSigned ? leaf.key.get() : ca.key.get();
  if (!X509_set_issuer_name(cert, X509_get_subject_name(issuer))) Fail("cannot set the issuer name");
  AddExtension(cert, issuer, NID_basic_constraints, "critical,CA:FALSE");
  AddExtension(cert, issuer, NID_key_usage, "critical,digitalSignature");
  AddExtension(cert, issuer, NID_ext_key_usage, "serverAuth");
  // Clients match the host against these names, so each address used to reach the service must be
  // listed. "IP:::1" is the prefix "IP:" followed by the IPv6 address ::1.
  AddExtension(cert, issuer, NID_subject_alt_name,
               wrongHost ? "DNS:wrong.example" : "DNS:localhost,IP:127.0.0.1,IP:::1");
  AddExtension(cert, issuer, NID_subject_key_identifier, "hash");
  // "always" makes this an error if the CA has no subject key identifier to copy, which can matter
  // for a CA supplied by the user.
  if (kind != CertKind::SelfSigned) AddExtension(cert, issuer, NID_authority_key_identifier, "keyid:always");
  Sign(cert, signer);
  return leaf;
}

}  // namespace analytics_service
