/*
 * Turns a LaidOutText into a pango layout, then either measures that layout or paints it with
 * cairo. The constructor prepares fontconfig, one font map and a context kept for measuring.
 * measure and draw each build a fresh layout through makeLayout, so both apply the same font,
 * wrapping and ellipsis rules. draw also makes a context of its own, because that one has to be
 * fitted to the target cairo context. A single mutex covers both paths, since they share the font
 * map.
 */
#include "text_engine.h"

#include <algorithm>
#include <cmath>

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <platform/foundation/log.h>

namespace platform::widgetkit::internal {
namespace {

// The upright weights of the system font, lightest first.
constexpr const char* kFontFiles[] = {"Inter-Thin.otf",     "Inter-ExtraLight.otf", "Inter-Light.otf",
                                      "Inter-Regular.otf",  "Inter-Medium.otf",     "Inter-SemiBold.otf",
                                      "Inter-Bold.otf",     "Inter-ExtraBold.otf",  "Inter-Black.otf"};
constexpr const char kFontFamily[] = "Inter";

// The names cross at the light end: ultraLight is the lightest weight here and maps to pango's
// THIN (100), while thin maps to ULTRALIGHT (200).
PangoWeight PangoWeightFor(Font::Weight weight) {
  switch (weight) {
    case Font::Weight::ultraLight: return PANGO_WEIGHT_THIN;
    case Font::Weight::thin: return PANGO_WEIGHT_ULTRALIGHT;
    case Font::Weight::light: return PANGO_WEIGHT_LIGHT;
    case Font::Weight::regular: return PANGO_WEIGHT_NORMAL;
    case Font::Weight::medium: return PANGO_WEIGHT_MEDIUM;
    case Font::Weight::semibold: return PANGO_WEIGHT_SEMIBOLD;
    case Font::Weight::bold: return PANGO_WEIGHT_BOLD;
    case Font::Weight::heavy: return PANGO_WEIGHT_ULTRABOLD;
    case Font::Weight::black: return PANGO_WEIGHT_HEAVY;
  }
  return PANGO_WEIGHT_NORMAL;
}

// Sizes outside what a device would draw are held to it, so that a hostile
// size cannot ask pango for an enormous glyph cache.
double UsableFontSize(double size) {
  // A NaN, infinite, zero or negative size becomes 17, and a size of 2000 becomes 512.
  if (!std::isfinite(size) || size <= 0) return 17;
  return std::min(size, 512.0);
}

int PangoUnits(double points) {
  // As a layout width, -1 tells pango not to wrap, so an infinite wrapWidth sets no limit.
  if (!std::isfinite(points)) return -1;
  // Clamped before scaling so that the result fits an int: 1e6 points times 1024 is 1,024,000,000,
  // below the limit of about 2.1 billion.
  return static_cast<int>(std::lround(std::clamp(points, 0.0, 1e6) * PANGO_SCALE));
}

// Applied to the measuring context and to each drawing context alike; if the two differed, a drawn
// text could be wider than the room layout gave it.
void ApplyFontOptions(PangoContext* context) {
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
  pango_context_set_round_glyph_positions(context, FALSE);
  pango_context_set_base_dir(context, PANGO_DIRECTION_LTR);
}

}  // namespace

TextEngine& TextEngine::shared() {
  static TextEngine* const engine = new TextEngine();  // kept for the process: fonts stay loaded
  return *engine;
}

TextEngine::TextEngine() {
  FcConfig* config = FcConfigCreate();
  for (const char* file : kFontFiles) {
    const std::string path = std::string(PLATFORM_WIDGETKIT_FONT_DIR) + "/" + file;
    if (FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(path.c_str()))) ++fontCount_;
  }
  if (fontCount_ == 0) {
    platform::Log(std::string("widgetkit: the system font is missing from ") + PLATFORM_WIDGETKIT_FONT_DIR +
                  "; texts are measured and drawn without glyphs");
  }
  // Ours becomes the process's configuration, so that nothing in the process
  // falls back to the machine's fonts.
  FcConfigSetCurrent(config);
  fontMap_ = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
  // Set before a context is made from the map, so that fonts are matched within this
  // configuration.
  pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(fontMap_), config);
  FcConfigDestroy(config);  // the font map and the current configuration hold it
  measuringContext_ = pango_font_map_create_context(fontMap_);
  ApplyFontOptions(measuringContext_);
}

// The caller holds mutex_ and owns the returned layout, which it must release with g_object_unref.
PangoLayout* TextEngine::makeLayout(PangoContext* context, const LaidOutText& text) {
  PangoLayout* layout = pango_layout_new(context);
  PangoFontDescription* description = pango_font_description_new();
  pango_font_description_set_family_static(description, kFontFamily);
  pango_font_description_set_weight(description, PangoWeightFor(text.font.weight));
  // An absolute size is in device units and ignores the context's resolution, so size 17 means 17
  // units of the cairo space.
  pango_font_description_set_absolute_size(description, UsableFontSize(text.font.size) * PANGO_SCALE);
  pango_layout_set_font_description(layout, description);
  pango_font_description_free(description);
  pango_layout_set_text(layout, text.string.data(), static_cast<int>(text.string.size()));
  if (text.monospacedDigit) {
    PangoAttrList* attributes = pango_attr_list_new();
    // The list takes over the attribute, which covers the whole text by default, and the layout
    // keeps its own reference to the list.
    pango_attr_list_insert(attributes, pango_attr_font_features_new("tnum"));
    pango_layout_set_attributes(layout, attributes);
    pango_attr_list_unref(attributes);
  }
  if (text.wrapWidth) {
    pango_layout_set_width(layout, PangoUnits(*text.wrapWidth));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  }
  // Pango honours a height only together with a positive width and an ellipsize mode, so a
  // heightLimit needs a wrapWidth to take effect.
  if (text.heightLimit) {
    pango_layout_set_height(layout, PangoUnits(*text.heightLimit));
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
  }
  return layout;
}

Size TextEngine::measure(const LaidOutText& text) {
  // An empty text takes no room at all, not the height of an empty line.
  if (text.string.empty()) return {};
  std::lock_guard lock(mutex_);
  PangoLayout* layout = makeLayout(measuringContext_, text);
  PangoRectangle logical{};
  pango_layout_get_extents(layout, nullptr, &logical);
  g_object_unref(layout);
  return Size{std::max(0, logical.width) / double(PANGO_SCALE), std::max(0, logical.height) / double(PANGO_SCALE)};
}

void TextEngine::draw(cairo_t* cr, const LaidOutText& text) {
  std::lock_guard lock(mutex_);
  PangoContext* context = pango_font_map_create_context(fontMap_);
  ApplyFontOptions(context);
  // Takes over the target's matrix and surface settings; the font options set on the context just
  // before take precedence over the surface's.
  pango_cairo_update_context(cr, context);
  PangoLayout* layout = makeLayout(context, text);
  cairo_set_source_rgba(cr, text.color.red, text.color.green, text.color.blue, text.color.alpha);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
  g_object_unref(context);
}

}  // namespace platform::widgetkit::internal
