// The widget extension's readers of outside input: the system's request file
// (platform/widgetkit system_side.h), the push service's attributes JSON
// (platform/liveactivities) and the bundle's string tables. Every input is
// given to all three. An accepted request holds only what may name a file
// and what may be laid out: plain-file-name ids, each once; presentations
// each once; a width and scale within bounds; and every activity's banner
// decision counts down only to a later date. A free-form value reads as one
// kind at most.
#include <cmath>
#include <cstdint>
#include <set>
#include <string>

#include <Lumenwidget/LumenwidgetLiveActivity.h>
#include <platform/foundation/utf8.h>
#include <platform/widgetkit/string_table.h>
#include <platform/widgetkit/system_side.h>

#include "fuzz_support.h"

namespace {

using platform::widgetkit::WidgetRequest;

bool IsPlainFileName(const std::string& id) {
  if (id.empty() || id.size() > 128 || id[0] == '.') return false;
  for (char c : id) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') return false;
  }
  return true;
}

void CheckRequest(std::string_view bytes) {
  std::string error;
  const auto request = WidgetRequest::fromJSON(bytes, &error);
  if (!request) {
    FUZZ_CHECK(!error.empty(), "a refused request says why");
    return;
  }
  const auto& device = request->device;
  FUZZ_CHECK(device.lockScreenWidth >= 1 && device.lockScreenWidth <= WidgetRequest::kMaxLockScreenWidth,
             "the width is within bounds");
  FUZZ_CHECK(device.scale >= 1 && device.scale <= WidgetRequest::kMaxScale, "the scale is within bounds");
  FUZZ_CHECK(!request->presentations.empty() || bytes.find("presentations") != std::string_view::npos,
             "without a list every presentation is asked for");
  std::set<int> presentations;
  for (auto p : request->presentations) {
    FUZZ_CHECK(presentations.insert(int(p)).second, "each presentation once");
  }
  std::set<std::string> ids;
  const platform::Date now{1798725600};
  for (const auto& activity : request->activities) {
    FUZZ_CHECK(IsPlainFileName(activity.id), "an id is a plain file name: " + activity.id);
    FUZZ_CHECK(ids.insert(activity.id).second, "each id once: " + activity.id);
    const auto attributes = platform::liveactivities::DefaultLiveActivityAttributes::fromJSONValue(
        platform::Dictionary{{"data", activity.data}});
    if (!attributes) continue;
    const LumenwidgetBanner banner = LumenwidgetBanner::fromData(attributes->data, now);
    if (banner.countdown) {
      FUZZ_CHECK(banner.countdown->end > now && banner.countdown->start == now, "a countdown ends later");
    }
  }
}

void CheckAttributes(std::string_view bytes) {
  const auto attributes = platform::liveactivities::DefaultLiveActivityAttributes::fromJSON(bytes);
  if (!attributes) return;
  for (const auto& [key, value] : attributes->data) {
    const int kinds = int(value.asString().has_value()) + int(value.asDouble().has_value()) +
                      int(value.asInt().has_value());
    FUZZ_CHECK(kinds <= 1, "a value reads as one kind at most: " + key);
  }
}

void CheckStringTable(std::string_view bytes) {
  const auto table = platform::widgetkit::StringTable::fromData(bytes);
  if (!table) return;
  const std::string shown = table->localizedString("00:00:00");
  FUZZ_CHECK(platform::IsValidUTF8(shown), "an entry is well-formed text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CheckRequest(bytes);
  CheckAttributes(bytes);
  CheckStringTable(bytes);
  return 0;
}
