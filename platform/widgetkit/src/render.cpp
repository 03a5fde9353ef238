// Drawing a laid-out tree with cairo. Coordinates are points: the context is
// scaled by the display scale once, and every frame is drawn where layout put
// it. A shadow is made from its content drawn on a surface of its own (only
// as large as the content's frame plus the blur), whose coverage is blurred
// and painted in the shadow's colour before the content itself.
#include <platform/widgetkit/render.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <cairo.h>

#include "image_bitmap.h"
#include "text_engine.h"

namespace platform::widgetkit {

struct Snapshot::Surface {
  cairo_surface_t* surface;
  explicit Surface(cairo_surface_t* s) : surface(s) {}
  ~Surface() { cairo_surface_destroy(surface); }
};

namespace {

int PixelLength(double points, double scale) {
  const double pixels = std::ceil(points * scale - 1e-9);
  if (!std::isfinite(pixels) || pixels < 1) return 1;
  return int(std::min<double>(pixels, Snapshot::kMaxPixels));
}

// One pass of a box blur of `radius` pixels along a row or a column of
// `count` values `step` bytes apart.
void BoxBlurLine(std::uint8_t* data, int count, int step, int radius, std::vector<std::uint8_t>& line) {
  line.resize(std::size_t(count));
  for (int i = 0; i < count; ++i) line[std::size_t(i)] = data[i * step];
  const int window = 2 * radius + 1;
  int sum = 0;
  for (int i = -radius; i <= radius; ++i) sum += (i >= 0 && i < count) ? line[std::size_t(i)] : 0;
  for (int i = 0; i < count; ++i) {
    data[i * step] = std::uint8_t((sum + window / 2) / window);
    const int leaving = i - radius;
    const int entering = i + radius + 1;
    if (leaving >= 0) sum -= line[std::size_t(leaving)];
    if (entering < count) sum += line[std::size_t(entering)];
  }
}

// Three box blurs in each direction come close to a Gaussian of deviation
// `sigma` pixels.
void BlurAlpha(cairo_surface_t* mask, double sigma) {
  if (!(sigma > 0.1)) return;
  cairo_surface_flush(mask);
  std::uint8_t* data = cairo_image_surface_get_data(mask);
  const int width = cairo_image_surface_get_width(mask);
  const int height = cairo_image_surface_get_height(mask);
  const int stride = cairo_image_surface_get_stride(mask);
  const int radius = std::max(1, int(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2)));
  std::vector<std::uint8_t> line;
  for (int pass = 0; pass < 3; ++pass) {
    for (int y = 0; y < height; ++y) BoxBlurLine(data + y * stride, width, 1, radius, line);
    for (int x = 0; x < width; ++x) BoxBlurLine(data + x, height, stride, radius, line);
  }
  cairo_surface_mark_dirty(mask);
}

void DrawNode(cairo_t* cr, const LayoutNode& node, double scale, bool withShadow = true);

// Draws a part of the bitmap (in its pixels) into a rectangle (in points).
void DrawImagePart(cairo_t* cr, const ImageBitmap& bitmap, Rect source, Rect target, bool tile, double assetScale) {
  if (source.width <= 0 || source.height <= 0 || target.width <= 0 || target.height <= 0) return;
  cairo_surface_t* part = cairo_surface_create_for_rectangle(bitmap.surface(), source.x, source.y, source.width,
                                                             source.height);
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(part);
  cairo_matrix_t matrix;
  if (tile) {
    cairo_matrix_init_scale(&matrix, assetScale, assetScale);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
  } else {
    cairo_matrix_init_scale(&matrix, source.width / target.width, source.height / target.height);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  }
  cairo_matrix_translate(&matrix, -target.x, -target.y);
  cairo_pattern_set_matrix(pattern, &matrix);
  cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
  cairo_set_source(cr, pattern);
  cairo_rectangle(cr, target.x, target.y, target.width, target.height);
  cairo_fill(cr);
  cairo_pattern_destroy(pattern);
  cairo_surface_destroy(part);
}

void DrawImage(cairo_t* cr, const LaidOutImage& image, const Rect& frame) {
  if (!image.bitmap) return;
  const ImageBitmap& bitmap = *image.bitmap;
  const double pw = bitmap.pixelWidth(), ph = bitmap.pixelHeight();
  if (!image.resizable) {
    DrawImagePart(cr, bitmap, {0, 0, pw, ph}, frame, false, image.assetScale);
    return;
  }
  // Nine parts: the corners keep their size, the edges and the middle are
  // stretched or tiled between them. Insets larger than the image or the
  // frame are cut so that the parts never overlap.
  const double s = image.assetScale;
  const EdgeInsets& in = image.capInsets;
  const double left = std::min({in.leading, pw / s, frame.width}), right = std::min({in.trailing, pw / s - left, frame.width - left});
  const double top = std::min({in.top, ph / s, frame.height}), bottom = std::min({in.bottom, ph / s - top, frame.height - top});
  const double sourceX[4] = {0, left * s, pw - right * s, pw};
  const double sourceY[4] = {0, top * s, ph - bottom * s, ph};
  const double targetX[4] = {frame.x, frame.x + left, frame.maxX() - right, frame.maxX()};
  const double targetY[4] = {frame.y, frame.y + top, frame.maxY() - bottom, frame.maxY()};
  const bool tile = image.resizingMode == ResizingMode::tile;
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) {
      const bool stretchedPart = row == 1 || column == 1;
      DrawImagePart(cr, bitmap,
                    {sourceX[column], sourceY[row], sourceX[column + 1] - sourceX[column], sourceY[row + 1] - sourceY[row]},
                    {targetX[column], targetY[row], targetX[column + 1] - targetX[column], targetY[row + 1] - targetY[row]},
                    tile && stretchedPart, s);
    }
  }
}

void DrawWithShadow(cairo_t* cr, const LayoutNode& node, double scale) {
  const LaidOutShadow& shadow = *node.shadow;
  const double sigma = shadow.radius / 2 * scale;
  // The content's frame in pixels, with room for glyphs that reach past
  // their line box and for the blur.
  const double margin = std::ceil(3 * sigma) + std::ceil(4 * scale);
  double x0 = node.frame.x, y0 = node.frame.y, x1 = node.frame.maxX(), y1 = node.frame.maxY();
  cairo_user_to_device(cr, &x0, &y0);
  cairo_user_to_device(cr, &x1, &y1);
  double clipX0, clipY0, clipX1, clipY1;
  cairo_clip_extents(cr, &clipX0, &clipY0, &clipX1, &clipY1);
  cairo_user_to_device(cr, &clipX0, &clipY0);
  cairo_user_to_device(cr, &clipX1, &clipY1);
  const double offsetX = shadow.x * scale, offsetY = shadow.y * scale;
  // Only the part of the content that is seen within the clip, or whose
  // shadow is, needs drawing.
  const double reachX = std::abs(offsetX) + margin, reachY = std::abs(offsetY) + margin;
  const int left = int(std::floor(std::max(x0 - margin, clipX0 - reachX)));
  const int top = int(std::floor(std::max(y0 - margin, clipY0 - reachY)));
  const int right = int(std::ceil(std::min(x1 + margin, clipX1 + reachX)));
  const int bottom = int(std::ceil(std::min(y1 + margin, clipY1 + reachY)));
  if (right <= left || bottom <= top) return;

  cairo_surface_t* content = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, right - left, bottom - top);
  cairo_t* contentContext = cairo_create(content);
  cairo_matrix_t matrix;
  cairo_get_matrix(cr, &matrix);
  matrix.x0 -= left;
  matrix.y0 -= top;
  cairo_set_matrix(contentContext, &matrix);
  DrawNode(contentContext, node, scale, false);
  cairo_destroy(contentContext);
  cairo_surface_flush(content);

  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, right - left, bottom - top);
  cairo_t* maskContext = cairo_create(mask);
  cairo_set_source_surface(maskContext, content, 0, 0);
  cairo_paint(maskContext);
  cairo_destroy(maskContext);
  BlurAlpha(mask, sigma);

  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_set_source_rgba(cr, shadow.color.red, shadow.color.green, shadow.color.blue, shadow.color.alpha);
  cairo_mask_surface(cr, mask, left + offsetX, top + offsetY);
  cairo_set_source_surface(cr, content, left, top);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_surface_destroy(mask);
  cairo_surface_destroy(content);
}

void DrawNode(cairo_t* cr, const LayoutNode& node, double scale, bool withShadow) {
  if (withShadow && node.shadow && node.shadow->color.alpha > 0) {
    DrawWithShadow(cr, node, scale);
    return;
  }
  if (node.clips) {
    cairo_save(cr);
    cairo_set_antialias(cr, node.clipAntialiased ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    cairo_rectangle(cr, node.frame.x, node.frame.y, node.frame.width, node.frame.height);
    cairo_clip(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
  }
  if (node.image) DrawImage(cr, *node.image, node.frame);
  if (node.text && !node.text->string.empty()) {
    cairo_move_to(cr, node.frame.x, node.frame.y);
    internal::TextEngine::shared().draw(cr, *node.text);
  }
  for (const LayoutNode& child : node.children) DrawNode(cr, child, scale);
  if (node.clips) cairo_restore(cr);
}

cairo_status_t AppendToString(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

Snapshot Snapshot::render(const LayoutNode& root, Size size, double scale, std::optional<Color> background) {
  if (!std::isfinite(scale) || scale <= 0) scale = 1;
  const int width = PixelLength(size.width, scale);
  const int height = PixelLength(size.height, scale);
  auto surface = std::make_shared<Surface>(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  cairo_t* cr = cairo_create(surface->surface);
  if (background && background->alpha > 0) {
    cairo_set_source_rgba(cr, background->red, background->green, background->blue, background->alpha);
    cairo_paint(cr);
  }
  cairo_scale(cr, scale, scale);
  DrawNode(cr, root, scale);
  cairo_destroy(cr);
  cairo_surface_flush(surface->surface);
  return Snapshot(std::move(surface));
}

int Snapshot::pixelWidth() const { return cairo_image_surface_get_width(surface_->surface); }
int Snapshot::pixelHeight() const { return cairo_image_surface_get_height(surface_->surface); }

std::optional<std::string> Snapshot::pngData(std::string* error) const {
  std::string bytes;
  const cairo_status_t status = cairo_surface_write_to_png_stream(surface_->surface, AppendToString, &bytes);
  if (status != CAIRO_STATUS_SUCCESS) {
    if (error) *error = cairo_status_to_string(status);
    return std::nullopt;
  }
  return bytes;
}

}  // namespace platform::widgetkit
