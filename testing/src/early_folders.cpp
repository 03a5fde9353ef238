#include <test_support/early_folders.h>

#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace test_support {

namespace {

// Names the folder made for this process, as "<pid>:<folder>". The process
// starts itself again with the new variables (exec keeps the pid), and only
// the process of that pid removes the folder: not a forked child, not another
// program that inherits the variables.
constexpr char kMarker[] = "TEST_SUPPORT_EARLY_FOLDER";

char folder[4096];
pid_t owner = 0;

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

void RemoveFolder() {
  if (folder[0] && ::getpid() == owner) ::nftw(folder, RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

[[noreturn]] void Fail(const char* what) {
  // Without folders of its own the process would write into the user's real
  // ones: stop before anything does.
  ::fprintf(stderr, "cannot prepare the process's folders: %s\n", what);
  ::_exit(70);
}

// "<folder>/<name>" into out.
void Join(char* out, size_t size, const char* name) {
  const int n = ::snprintf(out, size, "%s/%s", folder, name);
  if (n <= 0 || static_cast<size_t>(n) >= size) Fail("path too long");
}

// The C library's own environment is not set up yet when the hook runs: look
// in the one the program was started with.
char** startEnvironment = nullptr;

const char* StartVariable(const char* name) {
  const size_t length = strlen(name);
  for (char** entry = startEnvironment; entry && *entry; ++entry) {
    if (strncmp(*entry, name, length) == 0 && (*entry)[length] == '=') return *entry + length + 1;
  }
  return nullptr;
}

char* Entry(const char* name, const char* value) {
  const size_t size = strlen(name) + strlen(value) + 2;
  char* entry = static_cast<char*>(::malloc(size));
  if (!entry) Fail("out of memory");
  ::snprintf(entry, size, "%s=%s", name, value);
  return entry;
}

// Keeps the folder that an earlier image of this very process made.
void AdoptFolder() {
  const char* marker = StartVariable(kMarker);
  if (!marker) return;
  char* end = nullptr;
  const long pid = ::strtol(marker, &end, 10);
  if (end == marker || *end != ':' || pid != static_cast<long>(::getpid())) return;
  if (::snprintf(folder, sizeof folder, "%s", end + 1) >= static_cast<int>(sizeof folder)) return;
  owner = ::getpid();
  ::atexit(RemoveFolder);
}

}  // namespace

const char* EarlyFolder() { return folder[0] ? folder : nullptr; }

void MakeEarlyFolders(const char* infoPlistXml, char** argv, char** envp) {
  startEnvironment = envp;
  if (StartVariable("PLATFORM_APP_CONTAINER")) {
    AdoptFolder();
    return;
  }
  const char* tmp = StartVariable("TMPDIR");
  if (!tmp || !*tmp) tmp = "/tmp";
  const int n = ::snprintf(folder, sizeof folder, "%s/kit-process-XXXXXX", tmp);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof folder || !::mkdtemp(folder)) Fail("no temporary folder");

  char path[4096 + 32];
  Join(path, sizeof path, "bundle");
  if (::mkdir(path, 0700) != 0) Fail("no bundle folder");
  char* bundle = Entry("PLATFORM_BUNDLE", path);
  Join(path, sizeof path, "bundle/Info.plist");
  FILE* info = ::fopen(path, "w");
  if (!info || ::fputs(infoPlistXml, info) < 0 || ::fclose(info) != 0) Fail("cannot write Info.plist");
  Join(path, sizeof path, "device");
  char* device = Entry("PLATFORM_DEVICE_HOME", path);
  Join(path, sizeof path, "app");
  char* app = Entry("PLATFORM_APP_CONTAINER", path);
  char marker[4096 + 32];
  ::snprintf(marker, sizeof marker, "%ld:%s", static_cast<long>(::getpid()), folder);

  // The C library sets up the environment again after this hook, so the
  // variables reach the libraries only through a new image of the program.
  size_t count = 0;
  while (envp[count]) ++count;
  char** env = static_cast<char**>(::calloc(count + 5, sizeof(char*)));
  if (!env) Fail("out of memory");
  size_t k = 0;
  for (size_t i = 0; i < count; ++i) {
    if (strncmp(envp[i], "PLATFORM_BUNDLE=", 16) != 0 && strncmp(envp[i], "PLATFORM_DEVICE_HOME=", 21) != 0 &&
        strncmp(envp[i], kMarker, sizeof kMarker - 1) != 0) {
      env[k++] = envp[i];
    }
  }
  env[k++] = bundle;
  env[k++] = device;
  env[k++] = app;
  env[k++] = Entry(kMarker, marker);
  env[k] = nullptr;
  ::execve("/proc/self/exe", argv, env);
  Fail("cannot start the program again");
}

}  // namespace test_support
