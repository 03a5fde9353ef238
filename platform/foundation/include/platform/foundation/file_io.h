// Whole files of the app and device folders: bounded reads, writes that a
// reader never sees torn, and an exclusive lock between processes.
//
//   platform::FileLock lock(path + ".lock");          // other apps wait here
//   std::string bytes;
//   if (platform::ReadFileContents(path, 1 << 20, bytes) != platform::FileReadStatus::Failed) {
//     platform::WriteFileAtomically(path, Changed(bytes), 0600);
//   }
//
// Threads: no state of its own; every function may be called from any thread.
// A FileLock belongs to the thread that made it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// The modes of whatever holds an app's or the device's data: the user's
// alone, as an app's sandbox is on a device, whatever the process's umask.
// CreateDirectories (<platform/foundation/filesystem.h>) makes folders with
// kPrivateFolderMode.
inline constexpr unsigned kPrivateFileMode = 0600;
inline constexpr unsigned kPrivateFolderMode = 0700;

enum class FileReadStatus { Ok, Missing, Failed };

// Reads a whole regular file of at most maxBytes into `contents`. Missing
// means no file is there; Failed (with the reason in `error`) covers the
// rest: not a regular file, no permission, too large, an I/O error.
FileReadStatus ReadFileContents(const std::string& path, std::size_t maxBytes, std::string& contents,
                                std::string* error = nullptr);

// Writes the bytes to a temporary file beside `path` made with exactly `mode`
// (the umask does not change it), flushes it to disk and renames it over
// `path`: a reader sees the old file or the new one, never a part, and a
// crash leaves one of them. Answers false, with the reason, on failure; the
// old file is then left as it was.
bool WriteFileAtomically(const std::string& path, std::string_view bytes, unsigned mode,
                         std::string* error = nullptr);

// Makes the file, empty, when it is missing, and gives it kPrivateFileMode,
// also when it was there with another mode (an earlier version's file). For
// a file that another library then opens and fills, such as an SQLite
// database: SQLite gives its journal and log files the database file's mode.
// Answers false, with the reason, when it cannot (a symbolic link or a
// folder in its place, no permission).
bool CreatePrivateFile(const std::string& path, std::string* error = nullptr);

// Moves a damaged file out of the way, to "<path>.damaged-<unix time>" (with
// "-2", "-3"... when that name is taken; an earlier kept file is never
// replaced), so that a new one can be made in its place. Answers the new
// name, or "" with the reason in `error` when it could not be moved.
std::string MoveFileAside(const std::string& path, std::string* error = nullptr);

// Holds an exclusive lock (flock) on the file, made when missing and kept
// the owner's alone (kPrivateFileMode), for its lifetime. When the file cannot be opened there is no lock (locked() is
// false) and the caller goes on unlocked, as a lone process would.
class FileLock {
 public:
  explicit FileLock(const std::string& path);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool locked() const { return fd_ >= 0; }

 private:
  int fd_;
};

}  // namespace platform
