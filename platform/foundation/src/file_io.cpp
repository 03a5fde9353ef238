#include <platform/foundation/file_io.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>

#include "filesystem_internal.h"

namespace platform {
namespace {

std::string TemporaryPathFor(const std::string& path) {
  std::uint64_t random = 0;
  if (getrandom(&random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
    random = std::random_device{}();
    random = (random << 32) ^ std::random_device{}();
  }
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, ".tmp-%ld-%016llx", static_cast<long>(getpid()),
                static_cast<unsigned long long>(random));
  return path + suffix;
}

bool WriteAll(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

void SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

}  // namespace

FileReadStatus ReadFileContents(const std::string& path, std::size_t maxBytes, std::string& contents,
                                std::string* error) {
  switch (internal::ReadWholeFile(path, maxBytes, contents, error)) {
    case internal::ReadStatus::Ok: return FileReadStatus::Ok;
    case internal::ReadStatus::Missing: return FileReadStatus::Missing;
    case internal::ReadStatus::Failed: break;
  }
  return FileReadStatus::Failed;
}

bool WriteFileAtomically(const std::string& path, std::string_view bytes, unsigned mode, std::string* error) {
  // The temporary file sits beside the target so that rename() is atomic (one
  // file system) and a reader sees the old file or the new one, never a part.
  const std::string temporary = TemporaryPathFor(path);
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, static_cast<mode_t>(mode));
  if (fd < 0) {
    SetError(error, "cannot create " + temporary + ": " + std::strerror(errno));
    return false;
  }
  auto fail = [&](const std::string& what) {
    SetError(error, what + " " + path + ": " + std::strerror(errno));
    if (fd >= 0) ::close(fd);
    ::unlink(temporary.c_str());
    return false;
  };
  // The umask took bits off at the open; the file gets the mode asked for.
  if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) return fail("cannot set the mode of");
  if (!WriteAll(fd, bytes)) return fail("cannot write");
  // Flushed before the rename, else a crash soon after could leave the new
  // name pointing at a file whose data never reached the disk.
  if (::fsync(fd) != 0) return fail("cannot flush");
  int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return fail("cannot close");
  if (::rename(temporary.c_str(), path.c_str()) != 0) return fail("cannot replace");
  // The rename itself lives in the folder; flush it too, as far as we can.
  int folder = ::open(internal::DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return true;
}

bool CreatePrivateFile(const std::string& path, std::string* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK,
                        static_cast<mode_t>(kPrivateFileMode));
  if (fd < 0) {
    SetError(error, "cannot open " + path + ": " + std::strerror(errno));
    return false;
  }
  struct stat info {};
  bool done = ::fstat(fd, &info) == 0;
  if (!done) {
    SetError(error, "cannot read the mode of " + path + ": " + std::strerror(errno));
  } else if (!S_ISREG(info.st_mode)) {
    SetError(error, "not a regular file: " + path);
    done = false;
  } else if ((info.st_mode & 07777) != kPrivateFileMode && ::fchmod(fd, kPrivateFileMode) != 0) {
    SetError(error, "cannot set the mode of " + path + ": " + std::strerror(errno));
    done = false;
  }
  ::close(fd);
  return done;
}

FileLock::FileLock(const std::string& path)
    : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, static_cast<mode_t>(kPrivateFileMode))) {
  if (fd_ >= 0) {
    ::fchmod(fd_, static_cast<mode_t>(kPrivateFileMode));  // whatever the umask
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);
}

std::string MoveFileAside(const std::string& path, std::string* error) {
  const std::string base = path + ".damaged-" + std::to_string(static_cast<long long>(std::time(nullptr)));
  int failure = EEXIST;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string target = attempt == 0 ? base : base + "-" + std::to_string(attempt + 1);
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return target;
    if (errno == EEXIST) continue;
    if (errno == EINVAL || errno == ENOSYS) {  // a file system without no-replace renames
      if (::access(target.c_str(), F_OK) == 0) continue;
      if (::rename(path.c_str(), target.c_str()) == 0) return target;
    }
    failure = errno;
    break;
  }
  if (error) *error = std::strerror(failure);
  return "";
}

}  // namespace platform
