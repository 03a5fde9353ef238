// Helpers shared by the files of the foundation library that touch the disk.
// Not installed: nothing outside src/ includes this.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Private to this library: kept out of what it exports.
#pragma GCC visibility push(hidden)
namespace platform::internal {

// The user's home folder: $HOME, else the password database's entry, else "/".
std::string HomeFolder();

// An absolute, tidy form of a folder named by the environment: a relative
// name is taken against the working folder at the time of the call (so a
// later chdir does not move it), and trailing slashes are dropped.
std::string AbsoluteFolder(const std::string& path);

// The text made safe to use as one file-name component: "/" and NUL become
// "_", overlong names are cut, and an empty name, "." or ".." give `fallback`.
// Bundle identifiers come from a file anyone can edit; this keeps them from
// naming a path outside the folder they are meant for.
std::string SafePathComponent(std::string_view name, std::string_view fallback);

// The folder part of a path ("." when it has none).
std::string DirectoryOf(const std::string& path);
// The last component of a path.
std::string LastComponent(const std::string& path);

enum class ReadStatus { Ok, Missing, Failed };
// Reads a whole regular file of at most maxBytes. Missing means that no file
// is there; Failed (with the reason) covers everything else: not a regular
// file, no permission, too large, an I/O error.
ReadStatus ReadWholeFile(const std::string& path, std::size_t maxBytes, std::string& contents,
                         std::string* error);

// The path of the running executable ("" when /proc is not there).
std::string ExecutablePath();

}  // namespace platform::internal
#pragma GCC visibility pop
