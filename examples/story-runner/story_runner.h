// What the kits' demo runners share: they play one of the example game's
// stories as new processes on a fresh app and device folder, show its lines
// as they come, and say whether the story went as expected.
//
//   story_runner::Demo demo("billing-demo", argc, argv);   // --keep, folders
//   if (!demo.ready()) return demo.status();
//   auto launch = demo.play("billing");                     // host-game billing
//   ...                                                     // demo.problem(...)
//   return demo.finish("The billing story");
//
// host-game is found beside the runner, the game's bundle in
// ../bundles/host-game. The runner's own environment names the folders, so
// every launch of the game sees the same app and device.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace story_runner {

struct Launch {
  int status = -1;
  std::string output;
};

class Demo {
 public:
  Demo(const char* name, int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
      if (std::strcmp(argv[i], "--keep") != 0) {
        std::fprintf(stderr, "usage: %s [--keep]\n", name);
        status_ = 2;
        return;
      }
      keep_ = true;
    }
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    programs_ = error ? std::string(".") : self.parent_path().string();
    folder_ = (std::filesystem::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
    if (!::mkdtemp(folder_.data())) {
      std::fprintf(stderr, "%s: cannot make its folder: %s\n", name, std::strerror(errno));
      folder_.clear();
      status_ = 1;
      return;
    }
    ::setenv("PLATFORM_APP_CONTAINER", (folder_ + "/app").c_str(), 1);
    ::setenv("PLATFORM_DEVICE_HOME", (folder_ + "/device").c_str(), 1);
    ::setenv("PLATFORM_BUNDLE", bundle().c_str(), 1);
  }

  bool ready() const { return status_ == 0; }
  int status() const { return status_; }
  std::string bundle() const { return programs_ + "/../bundles/host-game"; }

  // One launch of the game's story, its lines shown as they come.
  Launch play(const std::string& story) const {
    Launch launch;
    const std::string command = Quoted(programs_ + "/host-game") + " " + Quoted(story) + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return launch;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe)) {
      launch.output += line;
      std::fputs(line, stdout);
      std::fflush(stdout);
    }
    launch.status = ::pclose(pipe);
    return launch;
  }

  void problem(std::string text) { problems_.push_back(std::move(text)); }

  // Keeps or removes the folder, lists what was off; answers the exit status.
  int finish(const char* story) {
    if (keep_) {
      std::printf("\nkept the demo's folder: %s\n", folder_.c_str());
    } else {
      std::error_code error;
      std::filesystem::remove_all(folder_, error);
    }
    if (!problems_.empty()) {
      std::printf("\n%s did not go as expected:\n", story);
      for (const auto& problem : problems_) std::printf("  %s\n", problem.c_str());
      return 1;
    }
    std::printf("\n%s went as expected.\n", story);
    return 0;
  }

 private:
  static std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
  }

  bool keep_ = false;
  int status_ = 0;
  std::string programs_;
  std::string folder_;
  std::vector<std::string> problems_;
};

}  // namespace story_runner
