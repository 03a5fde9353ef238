// The app's container and the platform's search paths
// (NSSearchPathForDirectoriesInDomains, NSFileManager).
//
// The container's root comes from PLATFORM_APP_CONTAINER, else
// ~/.local/share/<bundle identifier> (the identifier made safe as one file
// name). It holds Documents/, Library/, Library/Application Support/,
// Library/Preferences/ and Library/Caches/; Documents/ and
// Library/Preferences/ are made at first use, as a device has them from the
// start, the others by whoever first writes there.
// The device folder, shared by all apps, comes from PLATFORM_DEVICE_HOME,
// else ~/.local/share/platform-device.
// Both are read at first use and kept for the process. Thread-safe.
#pragma once

#include <string>
#include <vector>

namespace platform {

enum class SearchPathDirectory { Document, Library, ApplicationSupport, Caches };
enum class SearchPathDomain { User };

// The app container's root folder.
std::string AppContainerPath();
// The device's own folder.
std::string DeviceHomePath();

// The folders for the directory in the domain: one absolute path for the user
// domain. With expandTilde false a path under the home folder is given with
// "~" in its place, as the platform does.
std::vector<std::string> SearchPathForDirectoriesInDomains(SearchPathDirectory directory,
                                                           SearchPathDomain domain, bool expandTilde);
// Replaces a leading "~" with the home folder.
std::string ExpandTilde(const std::string& path);
// Joins a folder and a path component with one "/".
std::string AppendPathComponent(const std::string& folder, const std::string& component);
// Makes the folder and the parents it lacks, each with mode 0700
// (kPrivateFolderMode) whatever the umask; folders that are there keep
// theirs. Answers whether the folder exists afterwards.
bool CreateDirectories(const std::string& path);
bool FileExists(const std::string& path);

}  // namespace platform
