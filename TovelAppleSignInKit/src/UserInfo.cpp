// The user record and its plain record. The plain record's texts are copies
// handed to the calling thread's autorelease pool, so that they outlive the
// record for the rest of the run-loop turn, as the platform's UTF8String does.
#include <TovelAppleSignInKit/TovelAppleSignInKit.h>

#include <platform/foundation/autorelease_pool.h>

namespace {

const char* PoolText(const std::optional<std::string>& text) {
  return text ? platform::AutoreleasePool::autoreleasedUTF8String(*text) : nullptr;
}

// Registered as the library loads, so that the lookup by name finds it
// before any record exists.
const platform::Class registeredAtLoad = UserInfo::runtimeClass();

}  // namespace

platform::Class UserInfo::runtimeClass() {
  static const platform::Class cls = platform::registerClass("UserInfo", platform::RuntimeObject::runtimeClass());
  return cls;
}

UserInfo::UserInfo() : RuntimeObject(runtimeClass()) {}

CLangUserInfo UserInfo::convertToStruct() const {
  return CLangUserInfo{PoolText(userId_), PoolText(email_), PoolText(displayName_), PoolText(idToken_),
                       userDetectionStatus_};
}

CLangUserInfo UserInfo::getEmptyStruct() {
  static const char kEmpty[] = "";
  return CLangUserInfo{kEmpty, kEmpty, kEmpty, kEmpty, platform::ASUserDetectionStatusUnknown};
}
