// Reading the system's request file. Everything in it comes from outside the
// extension, so every member is checked for its kind and bounds, and an
// activity id must be a plain file name before it may name a snapshot file.
#include <platform/widgetkit/system_side.h>

#include <cmath>
#include <set>

#include <platform/foundation/json.h>

namespace platform::widgetkit {
namespace {

constexpr std::size_t kMaxIdLength = 128;

// The leading dot test also rules out "." and "..", and a path separator is not among the accepted
// characters. Ranges are compared directly, so the result doesn't depend on the locale.
bool IsPlainFileName(const std::string& id) {
  if (id.empty() || id.size() > kMaxIdLength || id[0] == '.') return false;
  for (char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// A number of the request within [low, high].
bool ReadBounded(const platform::Dictionary& object, const char* key, double low, double high, double& out,
                 std::string& why) {
  // A missing member is not an error: out keeps the default its caller put there.
  const platform::Value* value = object.find(key);
  if (!value) return true;
  // isBool is asked first, so true is refused whatever isNumber says of it.
  if (value->isBool() || !value->isNumber()) {
    why = std::string("\"") + key + "\" is not a number";
    return false;
  }
  const double number = value->doubleValue();
  // Written as a negated range so that NaN, which fails both comparisons, is refused too.
  if (!(number >= low && number <= high)) {
    why = std::string("\"") + key + "\" is out of bounds";
    return false;
  }
  out = number;
  return true;
}

}  // namespace

// These spellings are also the ones a request must use, since PresentationNamed compares against
// them.
std::string PresentationName(Presentation presentation) {
  switch (presentation) {
    case Presentation::lockScreen: return "lockScreen";
    case Presentation::expanded: return "expanded";
    case Presentation::compactLeading: return "compactLeading";
    case Presentation::compactTrailing: return "compactTrailing";
    case Presentation::minimal: return "minimal";
  }
  // Reached only by a value outside the enumeration.
  return "lockScreen";
}

// Goes through PresentationName, so each spelling is kept in one place; the match is exact in
// case. A new presentation has to be added to this list as well, or its name is not recognised.
std::optional<Presentation> PresentationNamed(std::string_view name) {
  for (Presentation p : {Presentation::lockScreen, Presentation::expanded, Presentation::compactLeading,
                         Presentation::compactTrailing, Presentation::minimal}) {
    if (PresentationName(p) == name) return p;
  }
  return std::nullopt;
}

// Stops at the first problem and refuses the request as a whole; no partly read request is
// returned. The error text is written only on refusal, and error may be null.
std::optional<WidgetRequest> WidgetRequest::fromJSON(std::string_view json, std::string* error) {
  std::string why;
  auto refuse = [&](std::string reason) -> std::optional<WidgetRequest> {
    if (error) *error = "the request is refused: " + reason;
    return std::nullopt;
  };
  // Checked before parsing, so an oversized input costs no parsing work.
  if (json.size() > kMaxRequestBytes) return refuse("it is larger than 4 MiB");
  auto parsed = platform::JSONObjectWithData(json, &why);
  if (!parsed) return refuse("it is not JSON (" + why + ")");
  const platform::Dictionary* root = parsed->asDictionary();
  if (!root) return refuse("it is not a JSON object");

  WidgetRequest request;
  // Without a device, or without one of its two members, the defaults of WidgetRequest stay in
  // force.
  if (const platform::Value* device = root->find("device")) {
    const platform::Dictionary* model = device->asDictionary();
    if (!model) return refuse("\"device\" is not an object");
    if (!ReadBounded(*model, "lockScreenWidth", 1, kMaxLockScreenWidth, request.device.lockScreenWidth, why) ||
        !ReadBounded(*model, "scale", 1, kMaxScale, request.device.scale, why)) {
      return refuse(why);
    }
  }

  // An empty array asks for no presentation at all, while leaving the member out asks for all
  // five.
  if (const platform::Value* presentations = root->find("presentations")) {
    const platform::Array* names = presentations->asArray();
    if (!names) return refuse("\"presentations\" is not an array");
    for (const platform::Value& name : *names) {
      const std::string* text = name.asString();
      // An entry that is not a string ends up as an unknown presentation; past the next check,
      // text is therefore known to be non-null.
      auto presentation = text ? PresentationNamed(*text) : std::nullopt;
      if (!presentation) return refuse("unknown presentation " + name.description());
      for (Presentation seen : request.presentations) {
        if (seen == *presentation) return refuse("the presentation " + *text + " is asked for twice");
      }
      request.presentations.push_back(*presentation);
    }
  } else {
    request.presentations = {Presentation::lockScreen, Presentation::expanded, Presentation::compactLeading,
                             Presentation::compactTrailing, Presentation::minimal};
  }

  const platform::Value* activities = root->find("activities");
  // A request without activities is valid and yields an empty list.
  if (!activities) return request;
  const platform::Array* list = activities->asArray();
  if (!list) return refuse("\"activities\" is not an array");
  if (list->size() > kMaxActivities) return refuse("more than 256 activities");
  std::set<std::string> ids;
  for (const platform::Value& entry : *list) {
    const platform::Dictionary* activity = entry.asDictionary();
    if (!activity) return refuse("an activity is not an object");
    // An id of another kind, such as the number 7, gives null and is refused just like a missing
    // one.
    const std::string* id = activity->find("id") ? activity->find("id")->asString() : nullptr;
    if (!id) return refuse("an activity has no text \"id\"");
    if (!IsPlainFileName(*id)) {
      return refuse("the activity id " + platform::Value(*id).description() +
                    " is not a plain file name (letters, digits, '-', '_', '.'; up to 128; no leading '.')");
    }
    // The id goes into the message unquoted, which is possible because the check above has limited
    // its characters.
    if (!ids.insert(*id).second) return refuse("the activity id " + *id + " is given twice");
    ActivityRequest item{*id, activity->objectForKey("data"), activity->objectForKey("contentState")};
    // An activity that gives only its id is accepted, with empty objects for data and content
    // state.
    if (item.data.isNothing()) item.data = platform::Dictionary{};
    if (item.contentState.isNothing()) item.contentState = platform::Dictionary{};
    request.activities.push_back(std::move(item));
  }
  return request;
}

}  // namespace platform::widgetkit
