// Geometry of the view framework: sizes, points and rectangles in points,
// edges and insets, alignments, and the size a parent proposes to a child.
//
// Layout runs left to right: "leading" is the left edge, "trailing" the right.
// A proposed size may leave either dimension open (nothing), which asks the
// view for its ideal size along it; infinity asks for its largest.
//
//   platform::widgetkit::ProposedSize offer{393.0, std::nullopt};
//   platform::widgetkit::Alignment corner = platform::widgetkit::Alignment::bottomLeading;
//
// Threads: plain values, usable from any thread.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

namespace platform::widgetkit {

inline constexpr double kInfinity = std::numeric_limits<double>::infinity();

struct Size {
  double width = 0;
  double height = 0;
  bool operator==(const Size&) const = default;
};

struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  double maxX() const { return x + width; }
  double maxY() const { return y + height; }
  bool operator==(const Rect&) const = default;
};

// What a parent offers a child; an open dimension asks for the ideal size.
struct ProposedSize {
  std::optional<double> width;
  std::optional<double> height;
};

enum class Edge : std::uint8_t { top = 1, leading = 2, bottom = 4, trailing = 8 };

// A set of edges (Edge.Set).
class EdgeSet {
 public:
  constexpr EdgeSet() = default;
  constexpr EdgeSet(Edge edge) : bits_(static_cast<std::uint8_t>(edge)) {}
  static constexpr EdgeSet fromBits(std::uint8_t bits) {
    EdgeSet set;
    set.bits_ = bits & 0xF;
    return set;
  }
  static const EdgeSet all;
  static const EdgeSet horizontal;
  static const EdgeSet vertical;

  constexpr bool contains(Edge edge) const { return (bits_ & static_cast<std::uint8_t>(edge)) != 0; }
  constexpr std::uint8_t bits() const { return bits_; }
  friend constexpr EdgeSet operator|(EdgeSet a, EdgeSet b) { return fromBits(a.bits_ | b.bits_); }
  bool operator==(const EdgeSet&) const = default;

 private:
  std::uint8_t bits_ = 0;
};
inline constexpr EdgeSet EdgeSet::all = EdgeSet::fromBits(0xF);
inline constexpr EdgeSet EdgeSet::horizontal = EdgeSet::fromBits(2 | 8);
inline constexpr EdgeSet EdgeSet::vertical = EdgeSet::fromBits(1 | 4);

struct EdgeInsets {
  double top = 0;
  double leading = 0;
  double bottom = 0;
  double trailing = 0;
  bool operator==(const EdgeInsets&) const = default;
};

enum class HorizontalAlignment { leading, center, trailing };
enum class VerticalAlignment { top, center, bottom };

// Where a child sits within the space its parent gives it.
struct Alignment {
  HorizontalAlignment horizontal = HorizontalAlignment::center;
  VerticalAlignment vertical = VerticalAlignment::center;

  static const Alignment center;
  static const Alignment leading;
  static const Alignment trailing;
  static const Alignment top;
  static const Alignment bottom;
  static const Alignment topLeading;
  static const Alignment topTrailing;
  static const Alignment bottomLeading;
  static const Alignment bottomTrailing;
  bool operator==(const Alignment&) const = default;
};
inline constexpr Alignment Alignment::center{HorizontalAlignment::center, VerticalAlignment::center};
inline constexpr Alignment Alignment::leading{HorizontalAlignment::leading, VerticalAlignment::center};
inline constexpr Alignment Alignment::trailing{HorizontalAlignment::trailing, VerticalAlignment::center};
inline constexpr Alignment Alignment::top{HorizontalAlignment::center, VerticalAlignment::top};
inline constexpr Alignment Alignment::bottom{HorizontalAlignment::center, VerticalAlignment::bottom};
inline constexpr Alignment Alignment::topLeading{HorizontalAlignment::leading, VerticalAlignment::top};
inline constexpr Alignment Alignment::topTrailing{HorizontalAlignment::trailing, VerticalAlignment::top};
inline constexpr Alignment Alignment::bottomLeading{HorizontalAlignment::leading, VerticalAlignment::bottom};
inline constexpr Alignment Alignment::bottomTrailing{HorizontalAlignment::trailing, VerticalAlignment::bottom};

}  // namespace platform::widgetkit
