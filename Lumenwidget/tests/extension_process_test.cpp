// Lumenwidget run as the system runs it: one process per request, on a
// virtual clock, reading the snapshots and tree descriptions it writes.
#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include <platform/foundation/json.h>
#include <test_support/support.h>

#include "../../platform/widgetkit/tests/widget_test_support.h"

namespace {

using widget_test::PNGImage;
using widget_test::Pixel;

// A whole number of seconds, since Run() hands it to the process as an integer.
constexpr double kNow = 1798725600;  // 2026-12-31 14:00:00 UTC

// Run() writes the request into the test's folder and starts the process; Tree() and Files() then
// read what it left there, so they come after Run(). googletest makes a new fixture object for
// each test, which gives each its own folder.
class LumenwidgetProcess : public testing::Test {
 protected:
  // Runs the extension on the request; `overrides` (NAME=VALUE) replace the
  // test's variables.
  test_support::ProcessResult Run(const std::string& request, const std::vector<std::string>& overrides = {}) {
    test_support::WriteFile(dir_ / "request.json", request);
    std::map<std::string, std::string> variables{
        {"PLATFORM_CLOCK", "virtual"},
        {"PLATFORM_CLOCK_START", std::to_string(std::int64_t(kNow))},
        {"PLATFORM_WIDGET_REQUEST", dir_ / "request.json"},
        {"PLATFORM_WIDGET_SNAPSHOTS", snapshots()},
        {"PLATFORM_DEVICE_HOME", dir_ / "device"},
        {"PLATFORM_APP_CONTAINER", dir_ / "container"},
        {"PLATFORM_BUNDLE", ""}};
    // Splits at the first equals sign, so a value may contain more of them.
    // "PLATFORM_WIDGET_REQUEST=" yields an empty value: the variable is still passed, but holds
    // nothing.
    for (const std::string& entry : overrides) variables[entry.substr(0, entry.find('='))] = entry.substr(entry.find('=') + 1);
    std::vector<std::string> environment;
    for (const auto& [name, value] : variables) environment.push_back(name + "=" + value);
    return test_support::RunProcess(LUMENWIDGET_PATH, {}, environment, "");
  }
  std::string snapshots() const { return dir_ / "snapshots"; }
  platform::Dictionary Tree(const std::string& name) {
    auto text = test_support::ReadFile(snapshots() + "/" + name + ".json");
    EXPECT_TRUE(text) << name;
    // A missing file is read as an empty text, which fails the next check as well; the caller then
    // gets an empty dictionary.
    auto value = platform::JSONObjectWithData(text.value_or(""));
    EXPECT_TRUE(value && value->isDictionary()) << name;
    return value && value->isDictionary() ? *value->asDictionary() : platform::Dictionary{};
  }
  std::vector<std::string> Files() {
    std::vector<std::string> names;
    // The folder may not exist after a refused request, and iterating over a missing one would
    // throw, so that case answers an empty list.
    if (!std::filesystem::exists(snapshots())) return names;
    for (const auto& entry : std::filesystem::directory_iterator(snapshots())) names.push_back(entry.path().filename());
    // Directory iteration has no fixed order; sorting lets the tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
  }

  test_support::TempDir dir_;
};

// Every node of the kind, in drawing order.
void Collect(const platform::Dictionary& node, const std::string& kind, std::vector<platform::Dictionary>& out) {
  // A node is added before its children are visited, so texts come out in tree order: index 0 is
  // the countdown and index 1 the description.
  if (node.objectForKey("kind") == platform::Value(kind)) out.push_back(node);
  const platform::Value children = node.objectForKey("children");
  // A node without a list of children ends the recursion here.
  if (const platform::Array* list = children.asArray()) {
    for (const platform::Value& child : *list) Collect(*child.asDictionary(), kind, out);
  }
}
std::vector<platform::Dictionary> All(const platform::Dictionary& tree, const std::string& kind) {
  std::vector<platform::Dictionary> out;
  Collect(tree, kind, out);
  return out;
}
// Expects a node that has a frame. The numbers are points, so a test that looks at pixels
// multiplies them by the scale.
double Frame(const platform::Dictionary& node, const char* key) {
  return node.objectForKey("frame").asDictionary()->objectForKey(key).doubleValue();
}

// Seen from kNow, the ends lie 3600 seconds ahead, 61.5 seconds ahead and 600 seconds back: an
// hour, a little over a minute, and an end already past. The first also has a content state that
// disagrees with its data, and the second a description that is a number.
const char kThreeActivities[] = R"({
  "device": {"lockScreenWidth": 393, "scale": 3},
  "activities": [
    {"id": "hour", "data": {"endTimestamp": 1798729200, "descriptionText": "Feed your pet"},
     "contentState": {"endTimestamp": 1, "descriptionText": "changed"}},
    {"id": "minute", "data": {"endTimestamp": 1798725661.5, "descriptionText": 7}},
    {"id": "past", "data": {"endTimestamp": 1798725000}}
  ]})";

TEST_F(LumenwidgetProcess, LaysTheBannerOutAsTheWidgetSays) {
  const auto result = Run(kThreeActivities);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // Three activities, five presentations each (the lock screen, the expanded island, its two
  // compact sides and the minimal one), and two files for each presentation, a tree and a picture:
  // 30 files.
  EXPECT_EQ(Files().size(), 3u * 5 * 2);

  const platform::Dictionary tree = Tree("hour.lockScreen");
  EXPECT_EQ(Frame(tree, "width"), 393);
  EXPECT_EQ(Frame(tree, "height"), 180);  // 160 of frame and 20 of padding

  const auto texts = All(tree, "Text");
  ASSERT_EQ(texts.size(), 2u);
  const platform::Dictionary& countdown = texts[0];
  const platform::Dictionary& description = texts[1];
  EXPECT_EQ(countdown.objectForKey("text"), platform::Value("1:00:00"));  // the content state is not read
  EXPECT_EQ(description.objectForKey("text"), platform::Value("Feed your pet"));
  const platform::Dictionary countdownFont = *countdown.objectForKey("font").asDictionary();
  EXPECT_EQ(countdownFont.objectForKey("size"), platform::Value(34));
  EXPECT_EQ(countdownFont.objectForKey("weight"), platform::Value("bold"));
  EXPECT_EQ(countdownFont.objectForKey("monospacedDigit"), platform::Value(true));
  const platform::Dictionary descriptionFont = *description.objectForKey("font").asDictionary();
  EXPECT_EQ(descriptionFont.objectForKey("size"), platform::Value(14));
  EXPECT_EQ(descriptionFont.objectForKey("weight"), platform::Value("medium"));
  EXPECT_EQ(descriptionFont.objectForKey("monospacedDigit"), platform::Value(false));
  for (const auto& text : texts) {
    EXPECT_EQ(text.objectForKey("color"), platform::Value("#FFFFFF"));
    // The leading padding is 20 points, and both lines start right after it.
    EXPECT_EQ(Frame(text, "x"), 20);
  }
  // The lines stack from the countdown down to 20 points above the bottom.
  EXPECT_NEAR(Frame(countdown, "y") + Frame(countdown, "height"), Frame(description, "y"), 1e-3);
  EXPECT_NEAR(Frame(description, "y") + Frame(description, "height"), 160, 1e-3);
  const auto shadows = All(tree, "Shadow");
  ASSERT_EQ(shadows.size(), 2u);
  // Shadows are collected in the same order as the texts: the first, with radius 2, is the
  // countdown's, and the second, shifted by 0.5, the description's.
  EXPECT_EQ(shadows[0].objectForKey("radius"), platform::Value(2));
  EXPECT_EQ(shadows[1].objectForKey("x"), platform::Value(0.5));

  // The image covers the banner and is cropped to it.
  const auto images = All(tree, "Image");
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].objectForKey("name"), platform::Value("pet-live-activity-banner"));
  // Fill mode may make the image larger than the banner in one direction, so these checks ask that
  // it reaches each edge, not that it ends there.
  EXPECT_LE(Frame(images[0], "x"), 0);
  EXPECT_LE(Frame(images[0], "y"), 0);
  EXPECT_GE(Frame(images[0], "x") + Frame(images[0], "width"), 393);
  EXPECT_GE(Frame(images[0], "y") + Frame(images[0], "height"), 180);
  const auto clips = All(tree, "Clipped");
  // The clip has the banner's exact size, so whatever the image has beyond 393 × 180 is cut off.
  ASSERT_EQ(clips.size(), 1u);
  EXPECT_EQ(clips[0].objectForKey("antialiased"), platform::Value(false));
  EXPECT_EQ(Frame(clips[0], "width"), 393);
  EXPECT_EQ(Frame(clips[0], "height"), 180);

  // The other two, at the same virtual moment.
  EXPECT_EQ(All(Tree("minute.lockScreen"), "Text")[0].objectForKey("text"), platform::Value("1:01"));
  // An empty description line takes no room: the countdown sits on the bottom line.
  const auto minute = All(Tree("minute.lockScreen"), "Text");
  // The data gives the number 7 as the description; it is not a text, so the line is empty.
  EXPECT_EQ(minute[1].objectForKey("text"), platform::Value(""));
  EXPECT_EQ(Frame(minute[1], "height"), 0);
  EXPECT_NEAR(Frame(minute[0], "y") + Frame(minute[0], "height"), 160, 1e-3);
  EXPECT_EQ(All(Tree("past.lockScreen"), "Text")[0].objectForKey("text"), platform::Value("00:00:00"));
}

TEST_F(LumenwidgetProcess, DrawsTheBannerTheTreeDescribes) {
  const auto result = Run(kThreeActivities);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  auto picture = PNGImage::read(snapshots() + "/hour.lockScreen.png");
  // The request asks for scale 3, so the @3x file matches the picture pixel for pixel and can be
  // compared without resizing.
  auto artwork = PNGImage::read(std::string(LUMENWIDGET_BUNDLE) + "/pet-live-activity-banner@3x.png");
  ASSERT_TRUE(picture && artwork);
  // 393 × 3 is 1179, and 180 × 3 is 540.
  EXPECT_EQ(picture->width(), 1179);
  EXPECT_EQ(picture->height(), 540);

  const platform::Dictionary countdown = All(Tree("hour.lockScreen"), "Text")[0];
  // Turns the countdown's frame from points into pixels at scale 3, cutting off fractions.
  const int left = int(Frame(countdown, "x") * 3), top = int(Frame(countdown, "y") * 3);
  const int right = int((Frame(countdown, "x") + Frame(countdown, "width")) * 3);
  const int bottom = int((Frame(countdown, "y") + Frame(countdown, "height")) * 3);
  // Colours may differ by up to 2 in each channel, which leaves room for rounding; alpha must
  // match exactly.
  auto same = [](Pixel a, Pixel b) {
    return std::abs(a.r - b.r) <= 2 && std::abs(a.g - b.g) <= 2 && std::abs(a.b - b.b) <= 2 && a.a == b.a;
  };
  // Away from the texts and their shadows the picture is the artwork.
  for (auto [x, y] : {std::pair{5, 5}, {600, 100}, {1170, 530}, {900, 420}, {700, 520}, {10, 300}}) {
    EXPECT_TRUE(same(picture->at(x, y), artwork->at(x, y))) << x << "," << y;
  }
  // Where the countdown is, many pixels are white, which the artwork has not.
  auto white = [](Pixel p) { return p.r > 245 && p.g > 245 && p.b > 245; };
  // A tenth of the box is a loose lower bound, so the test does not depend on the exact shapes of
  // the digits. The next check finds no white in the artwork's same box, so the white counted here
  // must come from the text.
  EXPECT_GT(picture->count(left, top, right, bottom, white), (right - left) * (bottom - top) / 10);
  EXPECT_EQ(artwork->count(left, top, right, bottom, white), 0);

  // Nothing at all is drawn in the island.
  const std::pair<const char*, std::pair<int, int>> island[] = {
      {"hour.expanded", {369 * 3, 160 * 3}},
      {"hour.compactLeading", {52 * 3, 37 * 3}},
      {"hour.compactTrailing", {52 * 3, 37 * 3}},
      {"hour.minimal", {37 * 3, 37 * 3}}};
  // The expected sizes are points times 3, so the expanded region is 1107 × 480 pixels. They are
  // checked because an empty picture would also have no visible pixels.
  for (const auto& [name, size] : island) {
    auto png = PNGImage::read(snapshots() + "/" + name + ".png");
    ASSERT_TRUE(png) << name;
    EXPECT_EQ(png->width(), size.first) << name;
    EXPECT_EQ(png->height(), size.second) << name;
    EXPECT_EQ(png->count(0, 0, png->width(), png->height(), [](Pixel p) { return p.a != 0; }), 0) << name;
    EXPECT_TRUE(All(Tree(name), "Text").empty()) << name;
    // A tree with nothing in it would pass the check for texts, so the empty view itself must be
    // there, exactly once.
    EXPECT_EQ(All(Tree(name), "EmptyView").size(), 1u) << name;
  }
}

// The process starts 1230 seconds after kNow, which leaves 3600 - 1230 = 2370 seconds, or 39
// minutes and 30 seconds. Below an hour the text has no hour part.
TEST_F(LumenwidgetProcess, TimerShowsTheClockOfTheLaunch) {
  const auto result = Run(R"({"activities": [{"id": "a", "data": {"endTimestamp": 1798729200}}],
                              "presentations": ["lockScreen"]})",
                          {"PLATFORM_CLOCK_START=" + std::to_string(std::int64_t(kNow) + 1230)});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(All(Tree("a.lockScreen"), "Text")[0].objectForKey("text"), platform::Value("39:30"));
  // The request names one presentation, so one pair of files is written instead of five.
  EXPECT_EQ(Files(), (std::vector<std::string>{"a.lockScreen.json", "a.lockScreen.png"}));
}

TEST_F(LumenwidgetProcess, FixedTextComesFromTheStringTable) {
  // A copy of the extension's bundle with a German table, on a German device.
  const std::string bundle = dir_ / "Lumenwidget.appex";
  // The German table goes into a copy, so the built bundle that the other tests run on stays as it
  // is.
  std::filesystem::copy(LUMENWIDGET_BUNDLE, bundle, std::filesystem::copy_options::recursive);
  // The key is the fixed text itself, so the table must spell it exactly as the widget does.
  test_support::WriteFile(bundle + "/de.lproj/Localizable.strings", "\"00:00:00\" = \"--:--:--\";\n");
  // Run() names this folder as the device's home, so the file must be in place before the process
  // starts.
  test_support::WriteFile(dir_ / "device/device.plist",
                          R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
                          R"(<key>PreferredLanguages</key><array><string>de-DE</string></array></dict></plist>)");
  // Without an end time the countdown line falls back to the fixed text. The description uses the
  // same characters, so the two lines differ only in whether they are looked up.
  const auto result = Run(R"({"activities": [{"id": "a", "data": {"descriptionText": "00:00:00"}}],
                              "presentations": ["lockScreen"]})",
                          {"PLATFORM_BUNDLE=" + bundle});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const auto texts = All(Tree("a.lockScreen"), "Text");
  EXPECT_EQ(texts[0].objectForKey("text"), platform::Value("--:--:--"));
  EXPECT_EQ(texts[1].objectForKey("text"), platform::Value("00:00:00"));  // verbatim, never looked up
}

TEST_F(LumenwidgetProcess, RefusedRequestsWriteNothing) {
  // Ids become parts of file names, as in "a.lockScreen.png", hence the rows with path parts, a
  // leading dot or no id. Others put something valid beside the error, such as lockScreen next to
  // fullScreen; they would leave files behind if writing began before the whole request was
  // checked.
  const char* const refused[] = {
      "not json",
      R"([])",
      R"({"activities": [{"id": "../escape", "data": {}}]})",
      R"({"activities": [{"id": "/tmp/x", "data": {}}]})",
      R"({"activities": [{"id": ".hidden", "data": {}}]})",
      R"({"activities": [{"id": "", "data": {}}]})",
      R"({"activities": [{"data": {}}]})",
      R"({"activities": [{"id": "a"}, {"id": "a"}]})",
      R"({"activities": {}})",
      R"({"device": {"scale": 0}, "activities": [{"id": "a"}]})",
      R"({"device": {"scale": 100}, "activities": [{"id": "a"}]})",
      R"({"device": {"lockScreenWidth": "wide"}, "activities": [{"id": "a"}]})",
      R"({"presentations": ["lockScreen", "fullScreen"], "activities": [{"id": "a"}]})",
      R"({"presentations": ["minimal", "minimal"], "activities": [{"id": "a"}]})",
  };
  // The requests share one folder, so a file left by one of them would fail the later rows too.
  for (const char* request : refused) {
    const auto result = Run(request);
    EXPECT_EQ(result.exitCode, 1) << request;
    EXPECT_NE(result.err.find("refused"), std::string::npos) << request << "\n" << result.err;
    EXPECT_TRUE(Files().empty()) << request;
  }
  // From the snapshots folder, "../escape" leads to its parent, where Files() does not look, so
  // that place is checked separately.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() + "/escape.lockScreen.png"));
}

// Unlike a refused request, one activity with an array for its data does not stop the others:
// "good" is still written. The exit code of 1 and the id in the error output tell the caller that
// something was left out.
TEST_F(LumenwidgetProcess, AnActivityWhoseAttributesCannotBeReadIsSkipped) {
  const auto result = Run(R"({"activities": [{"id": "bad", "data": [1, 2]}, {"id": "good", "data": {}}],
                              "presentations": ["minimal"]})");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("activity bad"), std::string::npos) << result.err;
  EXPECT_EQ(Files(), (std::vector<std::string>{"good.minimal.json", "good.minimal.png"}));
}

TEST_F(LumenwidgetProcess, StartsOnlyAsAWidgetExtension) {
  // A bundle whose Info.plist declares another extension point.
  test_support::WriteFile(dir_ / "other/Info.plist",
                          R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
                          R"(<key>NSExtension</key><dict><key>NSExtensionPointIdentifier</key>)"
                          R"(<string>com.apple.share-services</string></dict></dict></plist>)");
  // The slash binds tighter than the plus, so the path is joined first and then put after the
  // variable's name.
  auto result = Run(kThreeActivities, {"PLATFORM_BUNDLE=" + dir_ / "other"});
  // A wrong kind of bundle ends with 78, which sets it apart from the 1 of a refused request.
  EXPECT_EQ(result.exitCode, 78);
  EXPECT_NE(result.err.find("widget extension"), std::string::npos) << result.err;
  EXPECT_TRUE(Files().empty());

  // Without a request there is nothing to serve.
  result = Run(kThreeActivities, {"PLATFORM_WIDGET_REQUEST="});
  EXPECT_EQ(result.exitCode, 1);
  // Run() has still written request.json, but the emptied variable no longer points to it; the
  // error must name that variable.
  EXPECT_NE(result.err.find("PLATFORM_WIDGET_REQUEST"), std::string::npos) << result.err;
}

}  // namespace
