#include "authservices_fixture.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <platform/foundation/base64.h>
#include <platform/foundation/json.h>

#include <test_support/early_folders.h>

// The library reads the device and the app when it loads, so the folders must
// be there before it does.
TEST_SUPPORT_EARLY_FOLDERS(TEST_SUPPORT_MAKER_APP_INFO_PLIST("com.tovelgames.signin-tests", "1"))

namespace platform::authservices_test {
namespace {

std::optional<std::string> Base64URLDecode(std::string text) {
  for (char& c : text) {
    if (c == '-') c = '+';
    else if (c == '_') c = '/';
    else if (c == '+' || c == '/' || c == '=') return std::nullopt;
  }
  while (text.size() % 4 != 0) text += '=';
  auto bytes = Base64Decode(text);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

std::optional<Dictionary> JSONDictionary(const std::string& text) {
  auto value = JSONObjectWithData(text);
  if (!value || !value->asDictionary()) return std::nullopt;
  return *value->asDictionary();
}

struct PKeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using PublicKey = std::unique_ptr<EVP_PKEY, PKeyFree>;

// The RSA public key of a JWK's modulus and exponent.
PublicKey KeyFromJWK(const Dictionary& jwk) {
  const auto n = Base64URLDecode(jwk.objectForKey("n").optionalString().value_or(""));
  const auto e = Base64URLDecode(jwk.objectForKey("e").optionalString().value_or(""));
  if (!n || !e || n->empty() || e->empty()) return nullptr;
  BIGNUM* modulus = BN_bin2bn(reinterpret_cast<const unsigned char*>(n->data()), static_cast<int>(n->size()), nullptr);
  BIGNUM* exponent = BN_bin2bn(reinterpret_cast<const unsigned char*>(e->data()), static_cast<int>(e->size()), nullptr);
  OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
  OSSL_PARAM* params = nullptr;
  EVP_PKEY* key = nullptr;
  EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
  if (modulus && exponent && build && context && OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_N, modulus) &&
      OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_E, exponent) &&
      (params = OSSL_PARAM_BLD_to_param(build)) != nullptr && EVP_PKEY_fromdata_init(context) == 1) {
    EVP_PKEY_fromdata(context, &key, EVP_PKEY_PUBLIC_KEY, params);
  }
  EVP_PKEY_CTX_free(context);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(build);
  BN_free(modulus);
  BN_free(exponent);
  return PublicKey(key);
}

bool VerifyRS256(EVP_PKEY* key, const std::string& input, const std::string& signature) {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  const bool ok = context && EVP_DigestVerifyInit(context, nullptr, EVP_sha256(), nullptr, key) == 1 &&
                  EVP_DigestVerify(context, reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                                   reinterpret_cast<const unsigned char*>(input.data()), input.size()) == 1;
  EVP_MD_CTX_free(context);
  return ok;
}

}  // namespace

void Authorize(const std::shared_ptr<Recorder>& recorder, std::vector<ASAuthorizationScope> scopes,
               std::optional<std::string> nonce) {
  auto request = ASAuthorizationAppleIDProvider::init()->createRequest();
  request->setRequestedScopes(std::move(scopes));
  request->setNonce(std::move(nonce));
  auto controller = ASAuthorizationController::initWithAuthorizationRequests({request});
  controller->setDelegate(recorder);
  controller->setPresentationContextProvider(recorder);
  controller->performRequests();
  EXPECT_TRUE(RunLoop::main().runUntil([&] { return AuthorizationTestSession::shared().idle(); }, 20));
}

std::optional<Dictionary> VerifiedClaims(const std::string& token, const std::string& keySetJSON, std::string* why) {
  auto fail = [&](const std::string& reason) -> std::optional<Dictionary> {
    *why = reason;
    return std::nullopt;
  };
  const auto firstDot = token.find('.');
  const auto secondDot = firstDot == std::string::npos ? firstDot : token.find('.', firstDot + 1);
  if (secondDot == std::string::npos || token.find('.', secondDot + 1) != std::string::npos) {
    return fail("not three parts");
  }
  const auto header = Base64URLDecode(token.substr(0, firstDot));
  const auto payload = Base64URLDecode(token.substr(firstDot + 1, secondDot - firstDot - 1));
  const auto signature = Base64URLDecode(token.substr(secondDot + 1));
  if (!header || !payload || !signature) return fail("a part is not Base64url");
  const auto headerFields = JSONDictionary(*header);
  const auto claims = JSONDictionary(*payload);
  const auto keySet = JSONDictionary(keySetJSON);
  if (!headerFields || !claims || !keySet) return fail("a part or the key set is not a JSON object");
  if (headerFields->objectForKey("alg").optionalString() != "RS256") return fail("not RS256");
  const auto kid = headerFields->objectForKey("kid").optionalString();
  const Value* keysValue = keySet->find("keys");
  const Array* keys = keysValue ? keysValue->asArray() : nullptr;
  if (!kid || !keys) return fail("no kid, or no keys in the set");
  for (const auto& entry : *keys) {
    const Dictionary* jwk = entry.asDictionary();
    if (!jwk || jwk->objectForKey("kid").optionalString() != kid) continue;
    if (jwk->objectForKey("kty").optionalString() != "RSA") return fail("the key is not RSA");
    PublicKey key = KeyFromJWK(*jwk);
    if (!key) return fail("the key set's key cannot be read");
    if (!VerifyRS256(key.get(), token.substr(0, secondDot), *signature)) return fail("the signature does not verify");
    return claims;
  }
  return fail("the key set lacks the token's key " + *kid);
}

}  // namespace platform::authservices_test
