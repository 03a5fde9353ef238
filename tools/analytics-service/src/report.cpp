#include "report.h"

#include <cctype>

namespace analytics_service {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool SameHeaderName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

bool IsAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

std::string PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::optional<ReportPath> MatchReportPath(std::string_view rawPath) {
  constexpr std::string_view prefix = "/api/v1/";
  if (rawPath.size() <= prefix.size() || rawPath.substr(0, prefix.size()) != prefix || rawPath.back() != '/') {
    return std::nullopt;
  }
  std::string_view rest = rawPath.substr(prefix.size(), rawPath.size() - prefix.size() - 1);
  std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos || slash == 0) return std::nullopt;
  std::string_view rawCode = rest.substr(slash + 1);
  if (rawCode.empty() || rawCode.find('/') != std::string_view::npos) return std::nullopt;
  ReportPath path{PercentDecode(rest.substr(0, slash)), PercentDecode(rawCode)};
  for (char c : path.code) {
    if (!IsAlnum(c)) return std::nullopt;
  }
  return path;
}

std::string FormatPeer(const std::string& address, int port) {
  if (address.find(':') != std::string::npos) return "[" + address + "]:" + std::to_string(port);
  return address + ":" + std::to_string(port);
}

nlohmann::ordered_json ReportRecord(const ReceivedRequest& request, long long seq, double time,
                                    std::optional<int> answer, double delay) {
  const std::string_view target = request.target;
  const std::size_t question = target.find('?');
  const std::string_view path = target.substr(0, question);
  const std::optional<ReportPath> reportPath = MatchReportPath(path);

  nlohmann::ordered_json record;
  record["seq"] = seq;
  record["time"] = time;
  record["method"] = request.method;
  record["target"] = request.target;
  record["path"] = path;

  nlohmann::ordered_json params = nlohmann::ordered_json::object();
  nlohmann::ordered_json order = nlohmann::ordered_json::array();
  if (question != std::string_view::npos) {
    const std::string_view query = target.substr(question + 1);
    record["query"] = query;
    std::size_t start = 0;
    while (start <= query.size()) {
      std::size_t end = query.find('&', start);
      if (end == std::string_view::npos) end = query.size();
      const std::string_view pair = query.substr(start, end - start);
      start = end + 1;
      if (pair.empty()) continue;
      const std::size_t equals = pair.find('=');
      const std::string key = PercentDecode(pair.substr(0, equals));
      nlohmann::ordered_json value = nullptr;
      if (equals != std::string_view::npos) value = PercentDecode(pair.substr(equals + 1));
      order.push_back(key);
      auto found = params.find(key);
      if (found == params.end()) {
        params[key] = std::move(value);
      } else if (found->is_array()) {
        found->push_back(std::move(value));
      } else {
        *found = nlohmann::ordered_json::array({*found, std::move(value)});
      }
    }
  }
  if (reportPath) {
    record["key"] = reportPath->key;
    record["code"] = reportPath->code;
  } else {
    record["key"] = nullptr;
    record["code"] = nullptr;
  }
  record["params"] = std::move(params);
  record["param_order"] = std::move(order);

  nlohmann::ordered_json headers = nlohmann::ordered_json::object();
  // Header names are case-insensitive: a repeated name joins the first
  // spelling seen.
  for (const auto& [name, value] : request.headers) {
    auto found = headers.begin();
    while (found != headers.end() && !SameHeaderName(found.key(), name)) ++found;
    if (found == headers.end()) {
      headers[name] = value;
    } else {
      *found = found->get<std::string>() + ", " + value;
    }
  }
  record["headers"] = std::move(headers);
  if (request.body) record["body"] = *request.body;
  record["peer"] = request.peer;
  if (answer) {
    record["answer"] = *answer;
  } else {
    record["answer"] = "drop";
  }
  record["delay"] = delay;
  return record;
}

std::string ReportLine(const nlohmann::ordered_json& record) {
  return record.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace analytics_service
