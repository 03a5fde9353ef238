#include <platform/foundation/filesystem.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <platform/foundation/bundle.h>
#include <platform/foundation/file_io.h>
#include <platform/foundation/log.h>

#include "filesystem_internal.h"

namespace platform {
namespace internal {

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  // No HOME (a service, a stripped environment): the account's own entry.
  std::string buffer(16384, '\0');
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      *found->pw_dir) {
    return found->pw_dir;
  }
  return "/";
}

std::string AbsoluteFolder(const std::string& path) {
  std::string result = path;
  if (!result.empty() && result[0] != '/') {
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    if (!ec) result = result == "." ? cwd.string() : AppendPathComponent(cwd.string(), result);
  }
  while (result.size() > 1 && result.back() == '/') result.pop_back();
  return result;
}

std::string SafePathComponent(std::string_view name, std::string_view fallback) {
  // Leaves room under NAME_MAX for the ".plist", ".tmp-…" and ".damaged-…"
  // suffixes that the stores add.
  constexpr std::size_t kMaxLength = 180;
  std::string result(name.substr(0, kMaxLength));
  for (char& c : result) {
    if (c == '/' || c == '\0') c = '_';
  }
  if (result.empty() || result == "." || result == "..") return std::string(fallback);
  return result;
}

std::string DirectoryOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string LastComponent(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

ReadStatus ReadWholeFile(const std::string& path, std::size_t maxBytes, std::string& contents,
                         std::string* error) {
  auto fail = [&](ReadStatus status, const std::string& why) {
    if (error) *error = why;
    return status;
  };
  // O_NONBLOCK keeps the open of a FIFO put in the file's place from hanging;
  // such a thing is refused just below.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    int err = errno;
    if (err == ENOENT || err == ENOTDIR) return fail(ReadStatus::Missing, "no such file: " + path);
    return fail(ReadStatus::Failed, "cannot open " + path + ": " + std::strerror(err));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(ReadStatus::Failed, "not a regular file: " + path);
  }
  if (static_cast<std::uint64_t>(st.st_size) > maxBytes) {
    ::close(fd);
    return fail(ReadStatus::Failed, "file too large: " + path);
  }
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  char chunk[65536];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      return fail(ReadStatus::Failed, "cannot read " + path + ": " + std::strerror(err));
    }
    if (n == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(n));
    if (bytes.size() > maxBytes) {  // grew while being read
      ::close(fd);
      return fail(ReadStatus::Failed, "file too large: " + path);
    }
  }
  ::close(fd);
  contents = std::move(bytes);
  return ReadStatus::Ok;
}

std::string ExecutablePath() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.string();
}

}  // namespace internal

namespace {

std::string ComputeAppContainerPath() {
  std::string root;
  if (const char* env = std::getenv("PLATFORM_APP_CONTAINER"); env && *env) {
    root = internal::AbsoluteFolder(env);
  } else {
    auto identifier = Bundle::main().bundleIdentifier().value_or("");
    root = AppendPathComponent(internal::HomeFolder(),
                               ".local/share/" + internal::SafePathComponent(identifier, "dev.local.app"));
  }
  // A device gives every app these two folders from the start; the rest
  // (Application Support, Caches) is made by whoever needs it.
  for (const char* folder : {"Documents", "Library/Preferences"}) {
    std::string path = AppendPathComponent(root, folder);
    if (!CreateDirectories(path)) Log("Cannot create the app container folder " + path);
  }
  return root;
}

}  // namespace

std::string AppContainerPath() {
  static const std::string path = ComputeAppContainerPath();
  return path;
}

std::string DeviceHomePath() {
  static const std::string path = [] {
    if (const char* env = std::getenv("PLATFORM_DEVICE_HOME"); env && *env) return internal::AbsoluteFolder(env);
    return AppendPathComponent(internal::HomeFolder(), ".local/share/platform-device");
  }();
  return path;
}

std::vector<std::string> SearchPathForDirectoriesInDomains(SearchPathDirectory directory, SearchPathDomain /*domain*/,
                                                           bool expandTilde) {
  const char* relative = "Documents";
  switch (directory) {
    case SearchPathDirectory::Document: relative = "Documents"; break;
    case SearchPathDirectory::Library: relative = "Library"; break;
    case SearchPathDirectory::ApplicationSupport: relative = "Library/Application Support"; break;
    case SearchPathDirectory::Caches: relative = "Library/Caches"; break;
  }
  std::string path = AppendPathComponent(AppContainerPath(), relative);
  if (!expandTilde) {
    std::string home = internal::AbsoluteFolder(internal::HomeFolder());
    // With "/" as home every path would be "under" it; the platform keeps
    // those paths as they are.
    if (home != "/" && path.size() > home.size() && path.compare(0, home.size(), home) == 0 &&
        path[home.size()] == '/') {
      path = "~" + path.substr(home.size());
    }
  }
  return {path};
}

std::string ExpandTilde(const std::string& path) {
  // Only the user's own "~" and "~/…"; "~name" is left as it is.
  if (path == "~") return internal::HomeFolder();
  if (path.size() >= 2 && path[0] == '~' && path[1] == '/') {
    return AppendPathComponent(internal::HomeFolder(), path.substr(2));
  }
  return path;
}

std::string AppendPathComponent(const std::string& folder, const std::string& component) {
  if (folder.empty()) return component;
  if (component.empty()) return folder;
  std::string result = folder;
  while (result.size() > 1 && result.back() == '/') result.pop_back();
  std::size_t start = component.find_first_not_of('/');
  if (start == std::string::npos) return result;
  if (result != "/") result += '/';
  result.append(component, start, std::string::npos);
  return result;
}

bool CreateDirectories(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return true;
  const std::string parent = internal::DirectoryOf(path);
  if (parent != path && parent != "." && parent != "/") CreateDirectories(parent);
  // Only a folder made here gets the mode: a folder that was there (the
  // user's home, a folder the host named) is not this code's to change.
  if (::mkdir(path.c_str(), static_cast<mode_t>(kPrivateFolderMode)) == 0) {
    // The umask took bits off at the mkdir; the folder gets the mode asked for.
    ::chmod(path.c_str(), static_cast<mode_t>(kPrivateFolderMode));
  }
  return std::filesystem::is_directory(path, ec);
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

}  // namespace platform
