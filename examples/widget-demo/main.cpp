// widget-demo: the live-activity widget's demo. It asks Lumenwidget, as the
// system that shows live activities would, for three activities in every
// presentation: one that ends an hour from now, one that ended ten minutes
// ago and one without data. It checks what the widget wrote and says where
// the pictures are; they stay after the demo.
//
//   widget-demo [--out FOLDER]
//
//   --out FOLDER   where the pictures go (default: widget-demo/ beside the
//                  build's bin/ folder); what was there is replaced
//
// Lumenwidget is found in ../bundles/Lumenwidget.appex beside this program.
// The widget runs on a virtual clock fixed at the demo's start, so the
// countdown shows exactly one hour.
//
// Exit status: 0 when the widget drew what it should, 1 when something is
// off (each reason on its own line), 2 for a bad command line.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const char* const kPresentations[] = {"lockScreen", "expanded", "compactLeading", "compactTrailing", "minimal"};

fs::path ProgramFolder() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path() : self.parent_path();
}

// Runs the program with the variables added to this process's environment;
// answers its exit status.
int Run(const std::string& program, const std::vector<std::string>& variables) {
  std::vector<std::string> entries;
  for (char** e = environ; *e; ++e) entries.emplace_back(*e);
  entries.insert(entries.end(), variables.begin(), variables.end());
  std::vector<char*> envp;
  for (auto& e : entries) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string name = program;
  char* argv[] = {name.data(), nullptr};
  pid_t pid;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The texts of a tree description, in drawing order.
void Texts(const json& node, std::vector<std::string>& out) {
  if (node.value("kind", "") == "Text") out.push_back(node.value("text", ""));
  if (node.contains("children")) {
    for (const json& child : node["children"]) Texts(child, out);
  }
}

}  // namespace

int main(int argc, char** argv) {
  fs::path out = ProgramFolder().parent_path() / "widget-demo";
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--out" && i + 1 < argc) {
      out = argv[++i];
    } else {
      std::fprintf(stderr, "usage: widget-demo [--out FOLDER]\n");
      return 2;
    }
  }
  const fs::path extension = ProgramFolder().parent_path() / "bundles" / "Lumenwidget.appex" / "Lumenwidget";
  if (!fs::exists(extension)) {
    std::fprintf(stderr, "widget-demo: %s is missing; build the project first\n", extension.c_str());
    return 1;
  }
  std::error_code ec;
  fs::remove_all(out, ec);
  fs::create_directories(out / "pictures");

  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch()).count();
  struct Story {
    const char* id;
    json data;
    const char* countdown;  // what the banner's first line must show
    const char* what;
  };
  const Story stories[] = {
      {"hour-ahead", {{"endTimestamp", now + 3600}, {"descriptionText", "Your pet is hungry: feed it!"}}, "1:00:00",
       "ends an hour from now: a live countdown"},
      {"ended", {{"endTimestamp", double(now) - 600.5}, {"descriptionText", "Your pet is waiting"}}, "00:00:00",
       "ended ten minutes ago: the fixed text"},
      {"no-data", json::object(), "00:00:00", "carries no data: the fixed text and an empty line"},
  };
  json request = {{"device", {{"lockScreenWidth", 393}, {"scale", 3}}},
                  {"presentations", kPresentations},
                  {"activities", json::array()}};
  for (const Story& story : stories) request["activities"].push_back({{"id", story.id}, {"data", story.data}});
  const fs::path requestFile = out / "request.json";
  std::ofstream(requestFile) << request.dump(2) << "\n";

  std::printf("== Lumenwidget: three live activities on a 393-point lock screen at scale 3\n");
  const int status = Run(extension, {"PLATFORM_WIDGET_REQUEST=" + requestFile.string(),
                                     "PLATFORM_WIDGET_SNAPSHOTS=" + (out / "pictures").string(),
                                     "PLATFORM_CLOCK=virtual", "PLATFORM_CLOCK_START=" + std::to_string(now)});
  std::vector<std::string> problems;
  if (status != 0) problems.push_back("Lumenwidget exited with status " + std::to_string(status));

  for (const Story& story : stories) {
    std::vector<std::string> texts;
    std::ifstream tree(out / "pictures" / (std::string(story.id) + ".lockScreen.json"));
    try {
      Texts(json::parse(tree), texts);
    } catch (const std::exception&) {
      problems.push_back(std::string(story.id) + ": no readable lock-screen description");
      continue;
    }
    const std::string shown = texts.empty() ? "" : texts[0];
    const std::string line = texts.size() > 1 ? texts[1] : "";
    std::printf("   %-10s %s\n              shows \"%s\" over \"%s\"\n", story.id, story.what, shown.c_str(),
                line.c_str());
    if (shown != story.countdown) {
      problems.push_back(std::string(story.id) + ": the countdown shows \"" + shown + "\", not \"" + story.countdown + "\"");
    }
    for (const char* presentation : kPresentations) {
      const fs::path png = out / "pictures" / (std::string(story.id) + "." + presentation + ".png");
      if (!fs::exists(png)) problems.push_back(png.string() + " was not written");
    }
  }
  for (const std::string& problem : problems) std::fprintf(stderr, "widget-demo: %s\n", problem.c_str());
  if (!problems.empty()) return 1;
  std::printf("   The pictures are in %s\n", fs::absolute(out / "pictures").c_str());
  std::printf("   (the lock-screen banners: %s/*.lockScreen.png; the request: %s)\n",
              fs::absolute(out / "pictures").c_str(), fs::absolute(requestFile).c_str());
  return 0;
}
