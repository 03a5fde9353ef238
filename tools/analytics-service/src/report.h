// The report record: what the service writes to its log for every request it
// receives, one JSON object per line. Reading the query here, rather than
// taking the HTTP library's decoded parameters, keeps the record true to the
// bytes on the wire: the raw target and query exactly as sent, "+" left as it
// is, repeated keys in order and keys without "=" told apart from empty ones.
//
// Thread safety: plain functions without state; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace analytics_service {

// A request as it arrived.
struct ReceivedRequest {
  std::string method;
  std::string target;  // raw, not decoded
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;  // set when the request carried a body
  std::string peer;                 // "127.0.0.1:54321", "[::1]:54321"
};

// The key and code of a reporting path "/api/v1/<key>/<code>/", decoded.
struct ReportPath {
  std::string key;
  std::string code;
};

// "%XX" (either case of hex) becomes its byte; anything else, "+" and broken
// escapes included, stays as it is.
std::string PercentDecode(std::string_view text);

// The path's key and code when `rawPath` has the protocol's form: a non-empty
// key, a code of ASCII letters and digits, and the final "/".
std::optional<ReportPath> MatchReportPath(std::string_view rawPath);

std::string FormatPeer(const std::string& address, int port);

// The record of one request. `answer` is the status sent, or nothing for a
// dropped connection.
nlohmann::ordered_json ReportRecord(const ReceivedRequest& request, long long seq, double time,
                                    std::optional<int> answer, double delay);

// The record as one line of text (no newline). Bytes that are not UTF-8 are
// replaced, so odd input still gives a valid line.
std::string ReportLine(const nlohmann::ordered_json& record);

}  // namespace analytics_service
