// Which sanitizer the build runs under (./run check), for the few tests that
// cannot run under one. Such a test skips with its reason, so the skip shows
// in the test log:
//
//   if (test_support::kThreadSanitizer) GTEST_SKIP() << "why it cannot run under TSan";
//
// Threads: constants; any thread.
#pragma once

// g++ says so with a macro, clang with __has_feature.
#if defined(__has_feature)
#define TEST_SUPPORT_HAS_FEATURE(feature) __has_feature(feature)
#else
#define TEST_SUPPORT_HAS_FEATURE(feature) 0
#endif

namespace test_support {

#if defined(__SANITIZE_THREAD__) || TEST_SUPPORT_HAS_FEATURE(thread_sanitizer)
inline constexpr bool kThreadSanitizer = true;
#else
inline constexpr bool kThreadSanitizer = false;
#endif

#if defined(__SANITIZE_ADDRESS__) || TEST_SUPPORT_HAS_FEATURE(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif

}  // namespace test_support
