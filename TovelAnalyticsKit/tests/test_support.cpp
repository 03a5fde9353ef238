#include "test_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace testing_support {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tovel-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

namespace {
// Runs before the tests, after the library's own load: the platform reads the
// container's location at first use, which no test has made yet.
struct ProcessContainer {
  TempDir dir;
  std::string container = dir / "app";
  ProcessContainer() {
    setenv("PLATFORM_APP_CONTAINER", container.c_str(), 1);
    setenv("PLATFORM_DEVICE_HOME", (dir / "device").c_str(), 1);
  }
};
ProcessContainer& Container() {
  static ProcessContainer container;
  return container;
}
[[maybe_unused]] const bool containerSetEarly = (Container(), true);
}  // namespace

const std::string& ProcessAppContainer() { return Container().container; }

platform::Value MemoryStore::objectForKey(const std::string& key) {
  auto found = values.find(key);
  return found == values.end() ? platform::Value() : found->second;
}

void MemoryStore::setObject(const platform::Value& value, const std::string& forKey) {
  ++writes;
  if (value.isNothing()) {
    values.erase(forKey);
  } else {
    values[forKey] = value;
  }
}

void MemoryStore::removeObjectForKey(const std::string& key) {
  ++writes;
  values.erase(key);
}

std::optional<std::string> ProcessResult::value(const std::string& name) const {
  const std::string prefix = name + "=";
  std::size_t start = 0;
  while (start < out.size()) {
    std::size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    if (out.compare(start, prefix.size(), prefix) == 0) return out.substr(start + prefix.size(), end - start - prefix.size());
    start = end + 1;
  }
  return std::nullopt;
}

namespace {
std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  return text;
}
}  // namespace

ProcessResult RunHostScript(const std::vector<std::string>& environment, const std::string& script) {
  int in[2], out[2], err[2];
  if (pipe(in) || pipe(out) || pipe(err)) throw std::runtime_error("pipe failed");
  // The additions replace variables of the same name that this process has.
  std::vector<std::string> env;
  auto overridden = [&](const std::string& entry) {
    const std::string name = entry.substr(0, entry.find('=') + 1);
    for (const auto& add : environment)
      if (add.compare(0, name.size(), name) == 0) return true;
    return false;
  };
  for (char** e = environ; *e; ++e)
    if (!overridden(*e)) env.emplace_back(*e);
  for (const auto& add : environment) env.push_back(add);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const char* path = HOST_SCRIPT_PATH;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    char* argv[] = {const_cast<char*>(path), nullptr};
    execve(path, argv, envp.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  std::thread writer([&] {
    ssize_t ignored = write(in[1], script.data(), script.size());
    (void)ignored;
    close(in[1]);
  });
  ProcessResult result;
  std::thread errReader([&] { result.err = ReadAll(err[0]); });
  result.out = ReadAll(out[0]);
  errReader.join();
  writer.join();
  close(out[0]);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

void WriteFile(const std::string& path, const std::string& contents) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << contents;
}

}  // namespace testing_support
