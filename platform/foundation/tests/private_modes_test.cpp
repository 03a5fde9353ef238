// The modes of the files and folders that hold app and device data: the
// user's alone whatever the umask, set in one place (file_io) and taken by
// every writer. Each test sets the umask it needs and restores it.
#include <platform/foundation/file_io.h>
#include <platform/foundation/filesystem.h>
#include <platform/foundation/plist.h>
#include <platform/foundation/user_defaults.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include <test_support/support.h>

namespace platform {
namespace {

using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

unsigned ModeOf(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t old_;
};

TEST(PrivateModes, FilesAndFoldersGetTheirModeWhateverTheUmask) {
  // A permissive umask would open them to everyone; a strict one would take
  // the user's own bits.
  for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{0277}}) {
    SCOPED_TRACE(mask);
    TempDir dir;
    {
      ScopedUmask scoped(mask);
      ASSERT_TRUE(CreateDirectories(dir / "a/b/c"));
      ASSERT_TRUE(WriteFileAtomically(dir / "a/b/c/written", "bytes", kPrivateFileMode));
      ASSERT_TRUE(WritePropertyListFile(dir / "a/b/c/values.plist", Value(Dictionary{{"k", "v"}}),
                                        PropertyListFormat::Binary, nullptr, kPrivateFileMode));
      ASSERT_TRUE(CreatePrivateFile(dir / "a/b/c/database"));
    }
    for (const char* folder : {"a", "a/b", "a/b/c"}) EXPECT_EQ(ModeOf(dir / folder), 0700u) << folder;
    for (const char* file : {"a/b/c/written", "a/b/c/values.plist", "a/b/c/database"}) {
      EXPECT_EQ(ModeOf(dir / file), 0600u) << file;
    }
    EXPECT_EQ(ReadFile(dir / "a/b/c/database"), "");
  }
}

TEST(PrivateModes, AFolderThatWasThereKeepsItsModeAndAnEarlierFileIsMadePrivate) {
  TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  ASSERT_TRUE(CreateDirectories(dir / "inner"));
  EXPECT_EQ(ModeOf(dir.path()), 0755u);
  EXPECT_EQ(ModeOf(dir / "inner"), 0700u);

  // A file of an earlier version, open to every user: made private, its
  // contents kept.
  WriteFile(dir / "inner/database", "SQLite format 3");
  ::chmod((dir / "inner/database").c_str(), 0644);
  ASSERT_TRUE(CreatePrivateFile(dir / "inner/database"));
  EXPECT_EQ(ModeOf(dir / "inner/database"), 0600u);
  EXPECT_EQ(ReadFile(dir / "inner/database"), "SQLite format 3");

  // Nothing is made or changed through a link or in place of a folder.
  WriteFile(dir / "target", "other");
  ::chmod((dir / "target").c_str(), 0644);
  std::filesystem::create_symlink(dir / "target", dir / "link");
  std::string error;
  EXPECT_FALSE(CreatePrivateFile(dir / "link", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(ModeOf(dir / "target"), 0644u);
  EXPECT_FALSE(CreatePrivateFile(dir / "inner", &error));
  EXPECT_EQ(ModeOf(dir / "inner"), 0700u);
}

}  // namespace
}  // namespace platform
