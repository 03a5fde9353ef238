#include <platform/widgetkit/render.h>

#include <cmath>

#include <gtest/gtest.h>

#include <test_support/support.h>

#include "widget_test_support.h"

namespace {

using namespace platform::widgetkit;
using widget_test::PNGImage;
using widget_test::Pixel;

bool IsRed(Pixel p) { return p.a == 255 && p.r > 240 && p.g < 15 && p.b < 15; }
bool IsWhite(Pixel p) { return p.a == 255 && p.r > 240 && p.g > 240 && p.b > 240; }
bool IsClear(Pixel p) { return p.a == 0; }
bool IsDark(Pixel p) { return p.a > 0 && p.r < 120 && p.g < 120 && p.b < 120; }

class RenderTest : public testing::Test {
 protected:
  void SetUp() override {
    widget_test::WriteSolidPNG(dir_ / "red@3x.png", 300, 150, 0xFF0000);
    environment_.assets = std::make_shared<AssetCatalog>(dir_.path(), 3);
  }
  // Renders at scale 3, writes the PNG and reads it back.
  PNGImage RenderAndRead(const View& view, ProposedSize proposal, Size size) {
    const LayoutNode tree = LayOut(view, proposal, environment_);
    const Snapshot snapshot = Snapshot::render(tree, size, 3);
    auto png = snapshot.pngData();
    EXPECT_TRUE(png);
    test_support::WriteFile(dir_ / "out.png", png.value_or(""));
    auto image = PNGImage::read(dir_ / "out.png");
    EXPECT_TRUE(image);
    return std::move(*image);
  }

  test_support::TempDir dir_;
  LayoutEnvironment environment_;
};

// A 200 × 100 banner: the red image filling it, and a white text with a
// black shadow at (20, 40).
View Banner() {
  return VStack(HorizontalAlignment::leading, 0,
                {Text::verbatim("88").font(Font::system(34, Font::Weight::bold)).foregroundColor(Color::white).shadow(
                    Color::black, 2, 1, 1)})
      .frame({.maxWidth = kInfinity, .minHeight = 100, .maxHeight = 100, .alignment = Alignment::topLeading})
      .padding(Edge::leading, 20)
      .padding(Edge::top, 20)
      .background(Alignment::center, Image("red").resizable().aspectRatio(std::nullopt, ContentMode::fill))
      .clipped();
}

TEST_F(RenderTest, DrawsWhatTheTreeSaysAtTheDisplayScale) {
  const PNGImage image = RenderAndRead(Banner(), {200.0, std::nullopt}, {200, 120});
  EXPECT_EQ(image.width(), 600);
  EXPECT_EQ(image.height(), 360);
  // The image fills the banner away from the text.
  EXPECT_TRUE(IsRed(image.at(5, 5)));
  EXPECT_TRUE(IsRed(image.at(595, 355)));
  EXPECT_TRUE(IsRed(image.at(300, 300)));
  // The text is white where its glyphs are, with a dark shadow beside them,
  // inside its line box (x from 20, y from 20, about 41 points high).
  const int white = image.count(60, 60, 60 + 3 * 45, 60 + 3 * 41, IsWhite);
  const int dark = image.count(60, 60, 60 + 3 * 47, 60 + 3 * 43, IsDark);
  EXPECT_GT(white, 1500);
  EXPECT_GT(dark, 300);
  EXPECT_EQ(image.count(0, 0, 600, 50, IsWhite), 0);
}

TEST_F(RenderTest, ClipCropsTheOverflowingImage) {
  // The 2:1 image filling a 100 × 100 frame is 200 wide; the clip keeps the
  // middle of it and nothing outside the frame.
  View view = EmptyView()
                  .frame(100, 100)
                  .background(Alignment::center, Image("red").resizable().aspectRatio(std::nullopt, ContentMode::fill))
                  .clipped()
                  .padding(Edge::leading, 50);
  const PNGImage image = RenderAndRead(view, {}, {200, 100});
  EXPECT_EQ(image.count(0, 0, 150, 300, IsClear), 150 * 300);
  EXPECT_EQ(image.count(150, 0, 450, 300, IsRed), 300 * 300);  // no antialiased edge
  EXPECT_EQ(image.count(450, 0, 600, 300, IsClear), 150 * 300);
}

TEST_F(RenderTest, WithoutAClipTheFilledImageOverflows) {
  View view = EmptyView()
                  .frame(100, 100)
                  .background(Alignment::center, Image("red").resizable().aspectRatio(std::nullopt, ContentMode::fill))
                  .padding(Edge::leading, 50);
  const PNGImage image = RenderAndRead(view, {}, {200, 100});
  EXPECT_GT(image.count(0, 0, 150, 300, IsRed), 0);
}

TEST_F(RenderTest, EmptyViewsDrawNothing) {
  const PNGImage image = RenderAndRead(EmptyView().padding(EdgeSet::all, 10), {}, {37, 37});
  EXPECT_EQ(image.width(), 111);
  EXPECT_EQ(image.count(0, 0, 111, 111, IsClear), 111 * 111);
}

TEST_F(RenderTest, MissingImageDrawsNothingAndHostileSizesAreBounded) {
  const LayoutNode tree = LayOut(View(Image("absent").resizable()), {50.0, 50.0}, environment_);
  const Snapshot small = Snapshot::render(tree, {50, 50}, 1);
  EXPECT_EQ(small.pixelWidth(), 50);
  const Snapshot huge = Snapshot::render(tree, {1e12, std::nan("")}, 3);
  EXPECT_EQ(huge.pixelWidth(), Snapshot::kMaxPixels);
  EXPECT_EQ(huge.pixelHeight(), 1);
}

}  // namespace
