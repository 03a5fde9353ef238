#include <platform/foundation/file_io.h>
#include <platform/foundation/filesystem.h>
#include <platform/foundation/plist.h>

#include <fcntl.h>
#include <sys/file.h>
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
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

TEST(FileIo, WritesWholeFilesWithTheirModeAndLeavesNoTemporaryBehind) {
  TempDir dir;
  const std::string path = dir / "account.json";
  std::string error;
  ASSERT_TRUE(WriteFileAtomically(path, "first", 0644, &error)) << error;
  EXPECT_EQ(ReadFile(path), "first");

  // A replacement has the mode it is written with, not the old file's.
  ASSERT_TRUE(WriteFileAtomically(path, std::string("second\0bytes", 12), 0600, &error)) << error;
  EXPECT_EQ(ReadFile(path), std::string("second\0bytes", 12));
  EXPECT_EQ(ModeOf(path), 0600u);

  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST(FileIo, AFailedWriteLeavesTheOldFileAsItWas) {
  TempDir dir;
  const std::string path = dir / "kept";
  WriteFile(path, "old");
  std::string error;
  // The target is a folder now: the rename fails after the temporary was written.
  std::filesystem::remove(path);
  std::filesystem::create_directory(path);
  WriteFile(path + "/inside", "old");
  EXPECT_FALSE(WriteFileAtomically(path, "new", 0600, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(ReadFile(path + "/inside"), "old");
  // No folder to write into at all.
  EXPECT_FALSE(WriteFileAtomically(dir / "missing/file", "new", 0600, &error));
  EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
}

TEST(FileIo, ReadsBoundedRegularFilesOnly) {
  TempDir dir;
  WriteFile(dir / "small", "12345");
  std::string contents;
  std::string error;
  EXPECT_EQ(ReadFileContents(dir / "small", 5, contents, &error), FileReadStatus::Ok);
  EXPECT_EQ(contents, "12345");
  EXPECT_EQ(ReadFileContents(dir / "small", 4, contents, &error), FileReadStatus::Failed);
  EXPECT_EQ(ReadFileContents(dir / "absent", 100, contents, &error), FileReadStatus::Missing);
  EXPECT_EQ(ReadFileContents(dir.path(), 100, contents, &error), FileReadStatus::Failed);
}

// Whether another open file description could take the lock right now.
bool LockIsFree(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

TEST(FileIo, ALockIsHeldUntilItsOwnerLetsGo) {
  TempDir dir;
  const std::string path = dir / "file.lock";
  {
    FileLock lock(path);
    ASSERT_TRUE(lock.locked());
    EXPECT_FALSE(LockIsFree(path));
  }
  EXPECT_TRUE(LockIsFree(path));
  EXPECT_FALSE(FileLock(dir / "missing/file.lock").locked());
}

// The modes of the files and folders that hold app and device data: the
// user's alone whatever the umask. Each test sets the umask it needs and
// restores it.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t old_;
};

TEST(FileIo, FilesAndFoldersGetTheirModeWhateverTheUmask) {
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

TEST(FileIo, AFolderThatWasThereKeepsItsModeAndAnEarlierFileIsMadePrivate) {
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
