// Under LeakSanitizer: fontconfig keeps the patterns and character sets of
// the loaded fonts, which live as long as the process does, as offsets
// rather than pointers, so the leak checker cannot see that the font
// machinery still holds them and reports them at exit. Those reports name
// fontconfig's own allocations only; everything of ours stays checked.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PLATFORM_WIDGETKIT_LEAK_CHECKED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define PLATFORM_WIDGETKIT_LEAK_CHECKED 1
#endif

#if defined(PLATFORM_WIDGETKIT_LEAK_CHECKED)
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
#endif
