/*
 * Checks layout, text measuring, timer texts and tree descriptions from the outside, through
 * LayOut, SizeThatFits, TimerText and DescribeTree. Most tests share a fixture that writes two
 * small images and fixes the date, so the results depend on neither the clock nor other assets.
 * Frames are checked from a table of views, offers and expected rectangles; the other tests build
 * their views in place. Some of them change the fixture's environment before laying out, which is
 * possible because each test gets a fixture of its own.
 */
#include <platform/foundation/json.h>
#include <platform/widgetkit/layout.h>
#include <platform/widgetkit/tree_description.h>

#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include <test_support/support.h>

#include "widget_test_support.h"

namespace {

using namespace platform::widgetkit;

// A bundle with two images: "box" is 100 × 50 points at scale 1, "wide" the
// same size in points at scale 2.
class LayoutTest : public testing::Test {
 protected:
  void SetUp() override {
    widget_test::WriteSolidPNG(dir_ / "box@1x.png", 100, 50, 0xFF0000);
    widget_test::WriteSolidPNG(dir_ / "wide@2x.png", 200, 100, 0x00FF00);
    // The images are written first, so the catalog finds them whenever it reads the directory.
    environment_.assets = std::make_shared<AssetCatalog>(dir_.path(), 2);
    // A fixed date keeps timer texts the same on every run.
    environment_.now = platform::Date{1'000'000};
  }
  // The node at the path of child indices.
  static const LayoutNode& At(const LayoutNode& root, std::initializer_list<int> path) {
    const LayoutNode* node = &root;
    for (int i : path) node = &node->children.at(std::size_t(i));
    return *node;
  }

  // Declared before environment_ and so destroyed after it, which keeps the directory in place
  // while the environment goes away.
  test_support::TempDir dir_;
  LayoutEnvironment environment_;
};

// Returns a View, not an Image, so resizable can't be called on it; cases that need a resizable
// image start from Image("box") instead.
View Box() { return Image("box"); }

// The view is a function, so nothing is built while the static table is initialised. An empty
// proposal offers no length on either axis, and an empty path means the root itself. The expected
// rectangle is in the root's coordinates.
struct FrameCase {
  const char* name;
  std::function<View()> view;
  ProposedSize proposal;
  std::vector<int> path;
  Rect expected;
};

// Each case names the node whose frame it checks; the root is at the origin.
const FrameCase kFrameCases[] = {
    {"fixed image keeps its size", [] { return Box(); }, {393.0, 500.0}, {}, {0, 0, 100, 50}},
    {"scale-2 file is measured in points", [] { return View(Image("wide")); }, {}, {}, {0, 0, 100, 50}},
    {"missing image has no size", [] { return View(Image("nothing")); }, {393.0, 500.0}, {}, {0, 0, 0, 0}},
    {"empty view has no size", [] { return EmptyView(); }, {393.0, 500.0}, {}, {0, 0, 0, 0}},
    {"resizable image takes the offer", [] { return View(Image("box").resizable()); }, {393.0, 180.0}, {},
     {0, 0, 393, 180}},
    {"resizable image without an offer is its own size", [] { return View(Image("box").resizable()); }, {}, {},
     {0, 0, 100, 50}},
    {"stack piles with spacing", [] { return VStack(HorizontalAlignment::leading, 10, {Box(), Box()}); }, {}, {1},
     {0, 60, 100, 50}},
    {"stack default spacing is 8", [] { return VStack(HorizontalAlignment::leading, std::nullopt, {Box(), Box()}); },
     {}, {1}, {0, 58, 100, 50}},
    {"stack size is the union", [] { return VStack(HorizontalAlignment::center, 0, {Box(), Image("box").resizable().frame(40, 10)}); },
     {}, {}, {0, 0, 100, 60}},
    {"stack centres a narrow child",
     [] { return VStack(HorizontalAlignment::center, 0, {Box(), EmptyView().frame(40, 10)}); },
     {}, {1}, {30, 50, 40, 10}},
    {"stack trails a narrow child",
     [] { return VStack(HorizontalAlignment::trailing, 0, {Box(), EmptyView().frame(40, 10)}); },
     {}, {1}, {60, 50, 40, 10}},
    {"infinite max width takes the offered width",
     [] { return Box().frame({.maxWidth = kInfinity, .minHeight = 160, .maxHeight = 160, .alignment = Alignment::bottomLeading}); },
     {393.0, std::nullopt}, {}, {0, 0, 393, 160}},
    {"bottom-leading content sits in the corner",
     [] { return Box().frame({.maxWidth = kInfinity, .minHeight = 160, .maxHeight = 160, .alignment = Alignment::bottomLeading}); },
     {393.0, std::nullopt}, {0}, {0, 110, 100, 50}},
    {"frame centres by default", [] { return Box().frame(200, 100); }, {}, {0}, {50, 25, 100, 50}},
    {"min height holds against a small offer",
     [] { return Box().frame({.minHeight = 160, .maxHeight = 160}); }, {393.0, 20.0}, {}, {0, 0, 100, 160}},
    {"frame without bounds hugs its content", [] { return Box().frame({.alignment = Alignment::topTrailing}); },
     {393.0, 500.0}, {}, {0, 0, 100, 50}},
    {"max width caps the offer", [] { return View(Image("box").resizable()).frame({.maxWidth = 300}); },
     {393.0, 40.0}, {}, {0, 0, 300, 40}},
    {"leading padding moves and widens", [] { return Box().padding(Edge::leading, 20); }, {}, {0}, {20, 0, 100, 50}},
    {"leading padding adds its length", [] { return Box().padding(Edge::leading, 20); }, {}, {}, {0, 0, 120, 50}},
    {"bottom padding adds below", [] { return Box().padding(Edge::bottom, 20); }, {}, {}, {0, 0, 100, 70}},
    {"padding on all edges by default", [] { return Box().padding(EdgeSet::all, std::nullopt); }, {}, {0},
     {16, 16, 100, 50}},
    {"padding shrinks the offer", [] { return View(Image("box").resizable()).padding(EdgeSet::horizontal, 20); },
     {393.0, 180.0}, {0}, {20, 0, 353, 180}},
    {"background is offered the content's size",
     [] { return Box().background(Alignment::center, Image("box").resizable()); }, {393.0, 500.0}, {0},
     {0, 0, 100, 50}},
    {"background does not change the content's size",
     [] { return Box().background(Alignment::center, EmptyView().frame(300, 300)); },
     {393.0, 500.0}, {}, {0, 0, 100, 50}},
    {"oversized background is placed by its alignment",
     [] { return Box().background(Alignment::topLeading, EmptyView().frame(300, 300)); },
     {393.0, 500.0}, {0}, {0, 0, 300, 300}},
    {"centred oversized background",
     [] { return Box().background(Alignment::center, EmptyView().frame(300, 300)); },
     {393.0, 500.0}, {0}, {-100, -125, 300, 300}},
    // The image is 2:1; an offer of 393 × 180 is wider, so filling goes by
    // the width and fitting by the height.
    {"aspect fill covers the offer", [] { return Image("box").resizable().aspectRatio(std::nullopt, ContentMode::fill); },
     {393.0, 180.0}, {}, {0, 0, 393, 196.5}},
    {"aspect fit stays inside the offer",
     [] { return Image("box").resizable().aspectRatio(std::nullopt, ContentMode::fit); }, {393.0, 180.0}, {},
     {0, 0, 360, 180}},
    {"aspect fill of a tall offer goes by the height",
     [] { return Image("box").resizable().aspectRatio(std::nullopt, ContentMode::fill); }, {100.0, 100.0}, {},
     {0, 0, 200, 100}},
    {"given ratio wins over the image's", [] { return Image("box").resizable().aspectRatio(1.0, ContentMode::fit); },
     {393.0, 180.0}, {}, {0, 0, 180, 180}},
    {"filled background is centred on its content",
     [] {
       // Filling goes by the width: 393 / 2 gives a height of 196.5, and centring that on 180 puts
       // the top at (180 - 196.5) / 2 = -8.25.
       return EmptyView().frame(393, 180)
           .background(Alignment::center, Image("box").resizable().aspectRatio(std::nullopt, ContentMode::fill));
     },
     {393.0, std::nullopt}, {0}, {0, -8.25, 393, 196.5}},
    {"clip keeps its content's frame",
     [] { return Box().frame(60, 20).clipped(); }, {}, {}, {0, 0, 60, 20}},
    {"tints and safe area change no frame",
     [] {
       // The path 0, 0, 0 goes from the foreground colour node through the tint and the safe area
       // node down to the image.
       return Box().ignoresSafeArea().activityBackgroundTint(Color::clear).activitySystemActionForegroundColor(Color::white);
     },
     {393.0, 500.0}, {0, 0, 0}, {0, 0, 100, 50}},
};

// Runs the whole table. The case's name goes with each check, since a line number alone would not
// tell which row failed.
TEST_F(LayoutTest, Frames) {
  for (const FrameCase& c : kFrameCases) {
    LayoutNode root = LayOut(c.view(), c.proposal, environment_);
    const LayoutNode* node = &root;
    for (int i : c.path) {
      // An assertion rather than an expectation, because going on would index past the children.
      // It ends the whole test, so the rows after a wrong path are not run.
      ASSERT_LT(std::size_t(i), node->children.size()) << c.name;
      node = &node->children[std::size_t(i)];
    }
    const Rect& f = node->frame;
    // The tolerance allows for rounding in the arithmetic, not for a different placement.
    EXPECT_NEAR(f.x, c.expected.x, 1e-6) << c.name;
    EXPECT_NEAR(f.y, c.expected.y, 1e-6) << c.name;
    EXPECT_NEAR(f.width, c.expected.width, 1e-6) << c.name;
    EXPECT_NEAR(f.height, c.expected.height, 1e-6) << c.name;
    // Measuring alone must choose exactly the size that full layout gives the root; here no
    // tolerance is allowed.
    const Size chosen = SizeThatFits(c.view(), c.proposal, environment_);
    EXPECT_EQ(chosen, (Size{root.frame.width, root.frame.height})) << c.name;
  }
}

// The order of children is the order of drawing, so the background has to come first or it would
// cover its content.
TEST_F(LayoutTest, BackgroundComesBeforeItsContentInDrawingOrder) {
  LayoutNode root = LayOut(Box().background(Alignment::center, Image("wide").resizable()), {}, environment_);
  ASSERT_EQ(root.children.size(), 2u);
  EXPECT_EQ(root.children[0].kind, "Image");
  // Both children are images, so their names are what tells the background "wide" from the content
  // "box".
  EXPECT_EQ(root.children[0].facts.objectForKey("name"), platform::Value("wide"));
  EXPECT_EQ(root.children[1].facts.objectForKey("name"), platform::Value("box"));
}

// Compares texts with one another where it can, so that the test relies on few exact font metrics.
TEST_F(LayoutTest, TextsMeasureInTheSystemFont) {
  const Font big = Font::system(34, Font::Weight::bold);
  const Size one = SizeThatFits(Text::verbatim("00:00:00").font(big), {}, environment_);
  const Size two = SizeThatFits(Text::verbatim("00:00:00 00:00:00").font(big), {}, environment_);
  EXPECT_GT(one.width, 100);
  EXPECT_NEAR(one.height, 34 * 1.21, 4);  // Inter's line is about 1.21 em
  // More than twice as wide, because the longer text also has a space between its two halves.
  EXPECT_GT(two.width, 2 * one.width);
  // With no width offered the longer text stays on one line, so its height doesn't change.
  EXPECT_EQ(two.height, one.height);
  // Heavier and larger texts are wider.
  EXPECT_LT(SizeThatFits(Text::verbatim("00:00:00").font(Font::system(34)), {}, environment_).width, one.width);
  // A narrow offer wraps the text onto more lines.
  const Size wrapped = SizeThatFits(Text::verbatim("00:00:00 00:00:00").font(big), {150.0, std::nullopt}, environment_);
  // One half is wider than 100 points, so both can't share a line of 150 and the text has to wrap.
  EXPECT_LE(wrapped.width, 150);
  // Two lines or more, with one point of slack for how line heights add up.
  EXPECT_GE(wrapped.height, 2 * one.height - 1);
  // An empty text has no height either, even with a font set; otherwise it would push its
  // neighbours in a stack apart.
  EXPECT_EQ(SizeThatFits(Text::verbatim("").font(big), {}, environment_), (Size{0, 0}));
}

TEST_F(LayoutTest, MonospacedDigitsGiveEveryDigitOneWidth) {
  const Font font = Font::system(34, Font::Weight::bold);
  // The variable is a View because monospacedDigit returns a wrapper and not a Text.
  auto width = [&](const char* text, bool mono) {
    View view = Text::verbatim(text).font(font);
    if (mono) view = view.monospacedDigit();
    return SizeThatFits(view, {}, environment_).width;
  };
  // Shows that the font's own digits differ in width; without this, the equality checked next
  // would prove nothing.
  EXPECT_NE(width("11:11:11", false), width("00:00:00", false));
  EXPECT_NEAR(width("11:11:11", true), width("00:00:00", true), 1e-6);
  const LayoutNode laidOut = LayOut(Text::verbatim("1").font(font).monospacedDigit(), {}, environment_);
  // The root is the wrapper and the text is its child. The flag has to arrive at the text itself,
  // since that is what the text engine reads when it builds a layout.
  ASSERT_TRUE(laidOut.children.at(0).text);
  EXPECT_TRUE(laidOut.children[0].text->monospacedDigit);
}

TEST_F(LayoutTest, LocalisableKeysAreLookedUpAndVerbatimTextsAreNot) {
  // The key equals the verbatim text used below, so a lookup made by mistake would show up as
  // dashes.
  environment_.strings = std::make_shared<StringTable>(std::map<std::string, std::string>{{"00:00:00", "--:--:--"}});
  EXPECT_EQ(LayOut(Text(LocalizedStringKey{"00:00:00"}), {}, environment_).text->string, "--:--:--");
  // A key missing from the table is shown as it is.
  EXPECT_EQ(LayOut(Text(LocalizedStringKey{"other"}), {}, environment_).text->string, "other");
  EXPECT_EQ(LayOut(Text::verbatim("00:00:00"), {}, environment_).text->string, "00:00:00");
}

// Times are seconds since 1970. With no pause, the value is taken at now; with one, now plays no
// part.
struct TimerCase {
  double start, end, now;
  std::optional<double> pause;
  bool countsDown, showsHours;
  const char* shown;
};

// Covers both directions, both formats and dates outside the interval. TimerText takes its date as
// an argument, so no fixture is needed.
TEST(TimerText, ShowsItsValueAtTheMoment) {
  // Values are rounded down: at 0.4 the remaining 3599.6 seconds show as 59:59. They are also held
  // to the interval: at -100 the remaining 3700 become 3600, shown as 1:00:00. Without hours the
  // minutes run on, so 3600 shows as 60:00. A pause at 30 leaves 3570 seconds, 59:30, although now
  // is 100. The end at 1e300 is capped at 1e12 seconds, which is 277777777 hours, 46 minutes and
  // 40 seconds.
  const TimerCase cases[] = {
      {0, 3600, 0, {}, true, true, "1:00:00"},       {0, 3600, 0.4, {}, true, true, "59:59"},
      {0, 3600, 1, {}, true, true, "59:59"},         {0, 3600, 3599.5, {}, true, true, "0:00"},
      {0, 60.5, 0, {}, true, true, "1:00"},          {0, 3600, 4000, {}, true, true, "0:00"},
      {0, 3600, -100, {}, true, true, "1:00:00"},    {0, 90000, 0, {}, true, true, "25:00:00"},
      {0, 3600, 0, {}, true, false, "60:00"},        {0, 3600, 61, {}, false, true, "1:01"},
      {0, 3600, 100, 30.0, true, true, "59:30"},     {0, 1e300, 0, {}, true, true, "277777777:46:40"},
      {3600, 0, 0, {}, true, true, "0:00"},
  };
  for (const TimerCase& c : cases) {
    EXPECT_EQ(TimerText({platform::Date{c.start}, platform::Date{c.end}},
                        c.pause ? std::optional(platform::Date{*c.pause}) : std::nullopt, c.countsDown, c.showsHours,
                        platform::Date{c.now}),
              c.shown)
        << c.start << " " << c.end << " " << c.now;
  }
}

// Lays out one view twice with only the date changed, which shows that the text is worked out
// during layout and not when the view is built. After 90 seconds, 3510 of the 3600 are left:
// 58:30.
TEST_F(LayoutTest, TimerTextShowsTheEnvironmentsDate) {
  const platform::Date now = environment_.now;
  View timer = Text(TimerInterval{now, now.addingTimeInterval(3600)}, std::nullopt);
  EXPECT_EQ(LayOut(timer, {}, environment_).text->string, "1:00:00");
  environment_.now = now.addingTimeInterval(90);
  EXPECT_EQ(LayOut(timer, {}, environment_).text->string, "58:30");
}

// Walks down from the padding through the stack to the text, then checks that the JSON form reads
// back as the same dictionary.
TEST_F(LayoutTest, DescriptionNamesKindsFramesAndTexts) {
  View view = VStack(HorizontalAlignment::leading, 0,
                     {Text::verbatim("Feed").font(Font::system(14, Font::Weight::medium)).foregroundColor(Color::white)})
                  .padding(Edge::leading, 20.123456);
  const platform::Dictionary d = DescribeTree(LayOut(view, {}, environment_));
  EXPECT_EQ(d.objectForKey("kind"), platform::Value("Padding"));
  // Lengths are described to three decimals, so 20.123456 becomes 20.123.
  EXPECT_EQ(d.objectForKey("length"), platform::Value(20.123));
  // Copied within the statement, so the dictionary stays valid even where objectForKey returns a
  // temporary.
  const platform::Dictionary stack = *d.objectForKey("children").asArray()->at(0).asDictionary();
  EXPECT_EQ(stack.objectForKey("kind"), platform::Value("VStack"));
  EXPECT_EQ(stack.objectForKey("alignment"), platform::Value("leading"));
  const platform::Dictionary text = *stack.objectForKey("children").asArray()->at(0).asDictionary();
  EXPECT_EQ(text.objectForKey("text"), platform::Value("Feed"));
  EXPECT_EQ(text.objectForKey("color"), platform::Value("#FFFFFF"));
  EXPECT_EQ(text.objectForKey("font").asDictionary()->objectForKey("weight"), platform::Value("medium"));
  // The text's x equals the padding although it lies two levels down: frames are given from the
  // root's origin, not from the parent's.
  EXPECT_EQ(text.objectForKey("frame").asDictionary()->objectForKey("x"), platform::Value(20.123));
  auto reread = platform::JSONObjectWithData(TreeDescriptionJSON(LayOut(view, {}, environment_)));
  ASSERT_TRUE(reread);
  // Compares whole values, so a key lost or a number changed on the way through JSON makes this
  // fail.
  EXPECT_EQ(*reread, platform::Value(d));
}

// Passes NaN, infinite, negative and huge lengths through several modifiers at once, and through
// the offer as well.
TEST_F(LayoutTest, HostileLengthsNeverBreakLayout) {
  const double nan = std::nan("");
  // Both paddings become 0. In the frame, the NaN bounds are dropped, the maximum width becomes 0
  // and the minimum height of 1e308 stays, as it is finite. The ratio of 0 counts as none, and the
  // shadow ends up with radius and offsets of 0.
  View view = Box()
                  .padding(EdgeSet::all, nan)
                  .padding(Edge::top, -50)
                  .frame({.minWidth = nan, .maxWidth = -kInfinity, .minHeight = 1e308, .maxHeight = nan})
                  .aspectRatio(0.0, ContentMode::fill)
                  .shadow(Color::black, kInfinity, nan, kInfinity);
  const LayoutNode root = LayOut(view, {nan, -5.0}, environment_);
  // Only NaN is ruled out, because the minimum height of 1e308 makes a very large result
  // legitimate.
  EXPECT_FALSE(std::isnan(root.frame.width));
  EXPECT_FALSE(std::isnan(root.frame.height));
  EXPECT_FALSE(TreeDescriptionJSON(root).empty());
}

}  // namespace
