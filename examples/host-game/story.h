// The example host game plays one story per kit: `host-game [STORY]` plays
// the story of that name (default "analytics"). Each story lives in a file of
// its own and registers itself with a static Story object:
//
//   const host_game::Story kBilling("billing", PlayBilling);
//
// A story runs on the main thread and returns the process's exit status.
#pragma once

#include <functional>
#include <string>

namespace host_game {

// Prints "game: TEXT" as one line.
void Say(const std::string& text);

struct Story {
  Story(const std::string& name, std::function<int()> play);
};

}  // namespace host_game
