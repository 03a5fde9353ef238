#include <platform/foundation/file_io.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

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

}  // namespace
}  // namespace platform
