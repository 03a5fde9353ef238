// The extension's start: its Info.plist must declare the widget extension
// point before the program's own entry runs; the widget bundle's main
// operation then serves the one request the system sent.
#include <platform/widgetkit/extension.h>
#include <platform/widgetkit/system_side.h>
#include <platform/widgetkit/widget.h>

#include <cstdio>
#include <cstdlib>

#include <platform/foundation/bundle.h>
#include <platform/foundation/file_io.h>

namespace platform::widgetkit {
namespace {

// Set by WidgetBundleMain when it could not serve what it was asked for.
bool g_serveFailed = false;

void Report(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

// A variable that is set but empty counts as unset.
std::optional<std::string> Variable(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

}  // namespace

Widget::~Widget() = default;
WidgetBundle::~WidgetBundle() = default;

// Only a configuration with a builder can make activity views. Without one the reason goes to
// `error`, which may be null, and the result is empty.
std::optional<ActivityViews> WidgetConfiguration::buildActivity(const platform::Value& attributes,
                                                                const platform::Value& contentState,
                                                                const std::string& activityID,
                                                                std::string* error) const {
  if (!builder_) {
    if (error) *error = "not a live-activity configuration";
    return std::nullopt;
  }
  return builder_(attributes, contentState, activityID, error);
}

// Nothing is returned to the program, so each failure is printed and noted in g_serveFailed, which
// NSExtensionMain reads after the program's entry has returned.
void WidgetBundleMain(const WidgetBundle& bundle) {
  const auto requestPath = Variable("PLATFORM_WIDGET_REQUEST");
  const auto snapshots = Variable("PLATFORM_WIDGET_SNAPSHOTS");
  if (!requestPath || !snapshots) {
    Report("widget extension: nothing to serve: set PLATFORM_WIDGET_REQUEST to a request file and "
           "PLATFORM_WIDGET_SNAPSHOTS to the folder for the snapshots");
    g_serveFailed = true;
    return;
  }
  std::string bytes, why;
  if (platform::ReadFileContents(*requestPath, WidgetRequest::kMaxRequestBytes, bytes, &why) !=
      platform::FileReadStatus::Ok) {
    Report("widget extension: cannot read the request " + *requestPath + (why.empty() ? "" : ": " + why));
    g_serveFailed = true;
    return;
  }
  auto request = WidgetRequest::fromJSON(bytes, &why);
  if (!request) {
    Report("widget extension: " + *requestPath + ": " + why);
    g_serveFailed = true;
    return;
  }
  std::vector<std::string> errors;
  // The return value alone decides failure. Lines in `errors` are printed either way, so a request
  // that was served can still leave messages.
  if (!ServeWidgetRequest(bundle, *request, *snapshots, &errors)) g_serveFailed = true;
  for (const std::string& line : errors) Report("widget extension: " + line);
}

// The order matters: the declaration is checked first, then the program runs, and only then is
// g_serveFailed read, since serving sets it.
int NSExtensionMain(int argc, char** argv, ExtensionProgramEntry programMain) {
  const platform::Value extension = platform::Bundle::main().objectForInfoDictionaryKey("NSExtension");
  const platform::Dictionary* attributes = extension.asDictionary();
  // A missing NSExtension, or one that is not a dictionary, leaves `point` empty. An empty
  // optional differs from the expected identifier, so these cases end in the same refusal as a
  // wrong identifier.
  const auto point = attributes ? attributes->objectForKey("NSExtensionPointIdentifier").optionalString() : std::nullopt;
  if (point != kWidgetExtensionPointIdentifier) {
    Report("NSExtensionMain: the Info.plist of " + platform::Bundle::main().bundlePath() +
           " declares no widget extension (NSExtension / NSExtensionPointIdentifier " +
           kWidgetExtensionPointIdentifier + ")");
    // Returning here means programMain does not run at all.
    return 78;
  }
  const int status = programMain(argc, argv);
  // A failed serve overrides the program's own status: a program that returns 0 after a failure
  // still exits with 1.
  return g_serveFailed ? 1 : status;
}

}  // namespace platform::widgetkit
