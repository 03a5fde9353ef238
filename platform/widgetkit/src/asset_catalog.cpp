// Image assets of a bundle: <name>@<N>x.png files (and a plain <name>.png for
// scale 1), chosen for the display scale: the file of that scale, else the
// nearest larger, else the nearest smaller.
#include <cmath>
#include <map>
#include <mutex>

#include <platform/foundation/log.h>

#include <platform/widgetkit/layout.h>

#include "image_bitmap.h"

namespace platform::widgetkit {

// The bundle and the display scale are set at construction and not changed afterwards. Only
// `loaded` changes, and image() touches it with `mutex` held.
struct AssetCatalog::State {
  platform::Bundle bundle;
  int displayScale;
  std::mutex mutex;
  // A name that failed to load is kept too, as an empty optional, so a missing image is searched
  // for and logged once per catalog.
  std::map<std::string, std::optional<Asset>> loaded;

  State(std::string path, int scale) : bundle(std::move(path)), displayScale(scale) {}

  // The file for the name and its scale, in the order of preference.
  std::optional<std::pair<std::string, int>> find(const std::string& name) const {
    // For a display scale of 2 the order is 2, 3, 1; for 3 it is 3, 2, 1.
    std::vector<int> order{displayScale};
    for (int s = displayScale + 1; s <= 3; ++s) order.push_back(s);
    for (int s = displayScale - 1; s >= 1; --s) order.push_back(s);
    for (int scale : order) {
      const std::string file = name + "@" + std::to_string(scale) + "x";
      if (bundle.pathForResource(file, "png")) return std::make_pair(file + ".png", scale);
      if (scale == 1 && bundle.pathForResource(name, "png")) return std::make_pair(name + ".png", 1);
    }
    return std::nullopt;
  }

  std::optional<Asset> load(const std::string& name) const {
    if (name.empty() || name.find('@') != std::string::npos) return std::nullopt;
    auto found = find(name);
    if (!found) {
      platform::Log("widgetkit: no image named \"" + name + "\" in the bundle at " + bundle.bundlePath());
      return std::nullopt;
    }
    const std::string path = *bundle.pathForResource(found->first, "");
    cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
    // cairo reports a failed read through the status of a surface it still returns, so that
    // surface has to be destroyed as well.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
      platform::Log("widgetkit: cannot read the image " + path + " (" +
                    cairo_status_to_string(cairo_surface_status(surface)) + ")");
      cairo_surface_destroy(surface);
      return std::nullopt;
    }
    // From here the bitmap owns the surface and destroys it with the last reference.
    auto bitmap = std::make_shared<const ImageBitmap>(surface);
    // A double keeps the division below from truncating: 45 pixels at scale 2 are 22.5 points.
    const double scale = found->second;
    return Asset{bitmap, Size{bitmap->pixelWidth() / scale, bitmap->pixelHeight() / scale}, scale, found->first};
  }
};

// The scale is rounded and held to 1 to 3, the range find() walks: 2.6 becomes 3, 0.4 becomes 1,
// and an infinite scale or NaN becomes 1.
AssetCatalog::AssetCatalog(std::string bundlePath, double displayScale)
    : state_(std::make_unique<State>(std::move(bundlePath),
                                     std::isfinite(displayScale) ? std::clamp(int(std::lround(displayScale)), 1, 3) : 1)) {}

AssetCatalog::~AssetCatalog() = default;

std::shared_ptr<AssetCatalog> AssetCatalog::mainBundle(double displayScale) {
  return std::make_shared<AssetCatalog>(platform::Bundle::main().bundlePath(), displayScale);
}

std::optional<AssetCatalog::Asset> AssetCatalog::image(const std::string& name) {
  // The lock is held through the load, so two threads asking for the same new name decode it once;
  // requests for other names wait meanwhile.
  std::lock_guard lock(state_->mutex);
  auto it = state_->loaded.find(name);
  if (it == state_->loaded.end()) it = state_->loaded.emplace(name, state_->load(name)).first;
  return it->second;
}

}  // namespace platform::widgetkit
