// Identity tokens: compact JSON Web Tokens signed with the device's RSA key,
// all cryptography by OpenSSL (key generation, PEM, SHA-256 thumbprints,
// RSASSA-PKCS1-v1_5 signatures). The key is read from its file at every
// signing, so that a device folder changed by another process or a test is
// always the one that signs.
#include <platform/authservices/identity_token.h>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <memory>
#include <vector>

#include <platform/foundation/base64.h>
#include <platform/foundation/file_io.h>
#include <platform/foundation/filesystem.h>
#include <platform/foundation/json.h>

namespace platform {
namespace {

// Turns a dictionary of claims into a signed token of three Base64url parts joined by dots.
// SignIdentityToken() has LoadOrMakeKey() fetch the private key, or create and store it, under a
// file lock; the same step derives the public half and sees that the key set file lists it. The
// key's id is a hash of its public numbers and appears in both the token's header and the key set,
// which lets a verifier pick the right key. Failures come back as an empty result with a text for
// the caller.
constexpr std::size_t kMaxFileBytes = 1 << 20;
// Used for new keys only; an RSA key of another size that is already in the file is accepted as it
// is.
constexpr int kKeyBits = 2048;

// This and the deleters below let a unique_ptr own each OpenSSL object, so the many early returns
// release it.
struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct ContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct NumberFree {
  void operator()(BIGNUM* number) const { BN_free(number); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

void SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

// Base64url without padding (RFC 7515).
std::string Base64URL(std::string_view bytes) {
  // The bytes FB FF encode as "+/8=" and come out as "-_8": the padding is cut and the two
  // characters that are special in URLs are replaced.
  std::string text = Base64Encode(bytes);
  while (!text.empty() && text.back() == '=') text.pop_back();
  for (char& c : text) {
    if (c == '+') c = '-';
    else if (c == '/') c = '_';
  }
  return text;
}

// The big-endian bytes of one of the key's numbers, Base64url.
std::optional<std::string> KeyNumber(EVP_PKEY* key, const char* name) {
  BIGNUM* raw = nullptr;
  // With a null pointer passed in, OpenSSL allocates the number and the caller has to free it, so
  // it goes straight into an owner.
  if (EVP_PKEY_get_bn_param(key, name, &raw) != 1) return std::nullopt;
  std::unique_ptr<BIGNUM, NumberFree> number(raw);
  // The shortest length that holds the number, without leading zero bytes. The common exponent
  // 65537 gives the three bytes 01 00 01, written "AQAB".
  std::string bytes(static_cast<std::size_t>(BN_num_bytes(number.get())), '\0');
  BN_bn2bin(number.get(), reinterpret_cast<unsigned char*>(bytes.data()));
  return Base64URL(bytes);
}

// Gives the 32 raw digest bytes, not hex text; callers encode them.
std::optional<std::string> Sha256(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(digest), length);
}

struct PublicKey {
  std::string kid;
  Dictionary jwk;
};

std::optional<PublicKey> PublicHalf(EVP_PKEY* key) {
  const auto n = KeyNumber(key, OSSL_PKEY_PARAM_RSA_N);
  const auto e = KeyNumber(key, OSSL_PKEY_PARAM_RSA_E);
  if (!n || !e) return std::nullopt;
  // RFC 7638: the required members in lexicographic order, no blanks.
  const auto thumbprint = Sha256("{\"e\":\"" + *e + "\",\"kty\":\"RSA\",\"n\":\"" + *n + "\"}");
  if (!thumbprint) return std::nullopt;
  PublicKey half;
  half.kid = Base64URL(*thumbprint);
  // The members added here are not part of the hash, so changing them leaves the key's id as it
  // was.
  half.jwk = Dictionary{{"kty", "RSA"}, {"kid", half.kid}, {"use", "sig"}, {"alg", "RS256"}, {"n", *n}, {"e", *e}};
  return half;
}

Key ReadPrivateKey(const std::string& pem) {
  // The BIO reads from the string's own memory without copying it, so pem has to outlive it.
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return nullptr;
  Key key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  // A readable key of another type, such as an elliptic curve key, is refused, because the token's
  // header promises RS256.
  if (key && !EVP_PKEY_is_a(key.get(), "RSA")) return nullptr;
  return key;
}

std::optional<std::string> PrivateKeyPEM(EVP_PKEY* key) {
  std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    return std::nullopt;
  }
  char* data = nullptr;
  // The pointer leads into the BIO's own buffer, so the text is copied out before the BIO is
  // freed.
  const long length = BIO_get_mem_data(bio.get(), &data);
  if (length <= 0 || !data) return std::nullopt;
  return std::string(data, static_cast<std::size_t>(length));
}

// Whether the key set file already publishes the key.
bool KeySetHolds(const std::string& kid) {
  // A missing, unreadable or malformed file counts as not holding the key, which makes the caller
  // write the file anew.
  std::string contents;
  if (ReadFileContents(IdentityTokenKeySetPath(), kMaxFileBytes, contents) != FileReadStatus::Ok) return false;
  const auto value = JSONObjectWithData(contents);
  const Dictionary* root = value ? value->asDictionary() : nullptr;
  const Value* keysValue = root ? root->find("keys") : nullptr;
  const Array* keys = keysValue ? keysValue->asArray() : nullptr;
  if (!keys) return false;
  for (const auto& entry : *keys) {
    const Dictionary* jwk = entry.asDictionary();
    if (jwk && jwk->objectForKey("kid").optionalString() == kid) return true;
  }
  return false;
}

// The device's key, made and published first when there is none.
Key LoadOrMakeKey(PublicKey& half, std::string* error) {
  // The folder has to exist before the lock and the key can be placed in it.
  CreateDirectories(DeviceHomePath());
  const std::string path = IdentityTokenSigningKeyPath();
  // Held to the end of the function. Of two processes that find no key, one makes it while the
  // other waits and then reads that same key.
  FileLock lock(path + ".lock");
  std::string pem, why;
  Key key;
  switch (ReadFileContents(path, kMaxFileBytes, pem, &why)) {
    // Only a missing file leads to a new key. One that cannot be read or is damaged is an error
    // and stays untouched, since replacing it would leave earlier tokens without their key.
    case FileReadStatus::Failed:
      SetError(error, "cannot read the signing key: " + why);
      return nullptr;
    case FileReadStatus::Ok:
      key = ReadPrivateKey(pem);
      if (!key) {
        SetError(error, "the signing key " + path + " is damaged (not an RSA private key in PEM)");
        return nullptr;
      }
      break;
    case FileReadStatus::Missing: {
      key.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<std::size_t>(kKeyBits)));
      const auto written = key ? PrivateKeyPEM(key.get()) : std::nullopt;
      if (!written) {
        SetError(error, "cannot make a signing key");
        return nullptr;
      }
      // The key is stored before it signs anything; if that fails no token is made, because the
      // next signing would come with a different key.
      if (!WriteFileAtomically(path, *written, kPrivateFileMode, &why)) {
        SetError(error, "cannot keep the signing key: " + why);
        return nullptr;
      }
      break;
    }
  }
  auto publicHalf = PublicHalf(key.get());
  if (!publicHalf) {
    SetError(error, "cannot read the signing key's public half");
    return nullptr;
  }
  half = std::move(*publicHalf);
  // Tested for a key read from the file too, so a key set that was deleted or belongs to another
  // key is put right at the next signing.
  if (!KeySetHolds(half.kid)) {
    const Dictionary keySet{{"keys", Array{half.jwk}}};
    const auto json = JSONDataWithObject(Value(keySet), JSONWriting::PrettyPrinted);
    // Readable by others, unlike the private key's file, since it holds just the public half.
    if (!json || !WriteFileAtomically(IdentityTokenKeySetPath(), *json + "\n", 0644, &why)) {
      SetError(error, "cannot publish the key set: " + why);
      return nullptr;
    }
  }
  return key;
}

std::optional<std::string> Sign(EVP_PKEY* key, std::string_view input) {
  std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key) != 1) return std::nullopt;
  std::size_t length = 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
  // With no buffer this call only reports the room the signature needs, 256 bytes for a 2048-bit
  // key; the next call does the signing.
  if (EVP_DigestSign(context.get(), nullptr, &length, bytes, input.size()) != 1) return std::nullopt;
  std::string signature(length, '\0');
  if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length, bytes,
                     input.size()) != 1) {
    return std::nullopt;
  }
  // The second call sets length to the bytes really written, which may be fewer than the room
  // asked for.
  signature.resize(length);
  return signature;
}

}  // namespace

// Lies in the device's folder, so each device folder has its own key.
std::string IdentityTokenSigningKeyPath() {
  return AppendPathComponent(DeviceHomePath(), "apple-id-signing-key.pem");
}

std::string IdentityTokenKeySetPath() { return AppendPathComponent(DeviceHomePath(), "apple-id-keys.json"); }

std::optional<std::string> SignIdentityToken(const Dictionary& claims, std::string* error) {
  // Done before the key is touched, so claims that cannot be written as JSON fail without creating
  // a key.
  const auto payload = JSONDataWithObject(Value(claims));
  if (!payload) {
    SetError(error, "the claims are not JSON");
    return std::nullopt;
  }
  PublicKey half;
  Key key = LoadOrMakeKey(half, error);
  if (!key) return std::nullopt;
  const auto header = JSONDataWithObject(Value(Dictionary{{"kid", half.kid}, {"alg", "RS256"}}));
  // The signature covers exactly these characters, and the same string is returned in front of it;
  // building the parts a second time could give other bytes and a token that does not verify.
  const std::string input = Base64URL(header.value_or("{}")) + "." + Base64URL(*payload);
  const auto signature = Sign(key.get(), input);
  if (!signature) {
    SetError(error, "cannot sign the identity token");
    return std::nullopt;
  }
  return input + "." + Base64URL(*signature);
}

}  // namespace platform
