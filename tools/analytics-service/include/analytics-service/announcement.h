// The line the local analytics service prints on its standard output once it
// listens, and its reading, for the programs that start the service (the
// tests' fixture, the demo):
//
//   listening port=<N> ca=<ca.pem> dir=<DIR> log=<log>   (absolute paths)
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace analytics_service {

struct Announcement {
  int port = 0;
  std::string caFile;
  std::string dir;
  std::string logFile;
};

inline std::string FormatAnnouncement(const Announcement& announcement) {
  return "listening port=" + std::to_string(announcement.port) + " ca=" + announcement.caFile +
         " dir=" + announcement.dir + " log=" + announcement.logFile;
}

// Nothing unless the line is an announcement with a port and every path.
inline std::optional<Announcement> ParseAnnouncement(const std::string& line) {
  // The text between `name` and `next` (or the end); paths may hold blanks.
  auto field = [&line](const std::string& name, const std::string& next, std::size_t from) -> std::optional<std::string> {
    std::size_t start = line.find(name, from);
    if (start == std::string::npos) return std::nullopt;
    start += name.size();
    const std::size_t end = next.empty() ? line.size() : line.find(next, start);
    if (end == std::string::npos) return std::nullopt;
    return line.substr(start, end - start);
  };
  if (line.rfind("listening port=", 0) != 0) return std::nullopt;
  const auto port = field("listening port=", " ca=", 0);
  const auto ca = field(" ca=", " dir=", 0);
  const auto dir = field(" dir=", " log=", 0);
  const auto log = field(" log=", "", 0);
  if (!port || !ca || !dir || !log || ca->empty() || dir->empty() || log->empty()) return std::nullopt;
  char* end = nullptr;
  const long number = std::strtol(port->c_str(), &end, 10);
  if (port->empty() || *end != '\0' || number <= 0 || number > 65535) return std::nullopt;
  return Announcement{static_cast<int>(number), *ca, *dir, *log};
}

}  // namespace analytics_service
