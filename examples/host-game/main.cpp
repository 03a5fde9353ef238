// The example host game: how a game uses the kits. `host-game [STORY]` plays
// the story of that name, one per kit (analytics.cpp, …); without a name it
// plays the analytics story. Each step prints a short "game: ..." line.
#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include "story.h"

namespace {

std::map<std::string, std::function<int()>>& Stories() {
  static std::map<std::string, std::function<int()>> stories;
  return stories;
}

}  // namespace

void host_game::Say(const std::string& text) {
  std::printf("game: %s\n", text.c_str());
  std::fflush(stdout);
}

host_game::Story::Story(const std::string& name, std::function<int()> play) { Stories()[name] = std::move(play); }

int main(int argc, char** argv) {
  // Line by line, so that whoever reads the output sees each step as it happens.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::string name = argc > 1 ? argv[1] : "analytics";
  const auto story = Stories().find(name);
  if (argc > 2 || story == Stories().end()) {
    std::string names;
    for (const auto& [known, play] : Stories()) names += (names.empty() ? "" : " | ") + known;
    std::fprintf(stderr, "usage: host-game [%s]\n", names.c_str());
    return 2;
  }
  return story->second();
}
