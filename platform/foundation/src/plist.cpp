// Property lists over libplist 2.2.
//
// libplist 2.2 has three gaps that this file closes with its public API only:
//  - Integers are one unsigned 64-bit field. An 8-byte integer (what the
//    platform writes for every signed value, -5 included) and a 16-byte one
//    (an unsigned value above INT64_MAX) read back as the same bits. The node
//    remembers which it was, and plist_compare_node_value() tells them apart
//    (it compares that width), so negative values stay negative and big
//    unsigned ones stay unsigned. A 16-byte node can only be made by parsing
//    one, so we parse a one-object binary list for it.
//  - Dates go in and out as int32 seconds plus microseconds, which cuts
//    precision, loses the sign of dates within a second before 2001 and ends
//    in 2038-ish ranges. Inside, libplist keeps the exact double that the
//    binary format stores, so dates are made by parsing a one-object binary
//    list and read by writing the node as one and taking the double back.
//  - Its binary reader recurses once per nesting level without a limit and
//    copies a shared object once per reference, so a small hostile file can
//    exhaust the stack or the memory; its tree is freed recursively too. We
//    check the shape of binary input (bounds, nesting, size once expanded) and
//    the nesting of XML input before handing it over.
#include <platform/foundation/file_io.h>
#include <platform/foundation/plist.h>
#include <platform/foundation/utf8.h>

#include <plist/plist.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "filesystem_internal.h"

namespace platform {
namespace {

// Deeper nesting than any real property list has; it bounds every recursion
// here and in libplist.
constexpr int kMaxDepth = 512;
// Objects a binary list may expand to (shared objects count once per use).
constexpr std::uint64_t kMaxExpandedObjects = 1u << 20;
// libplist takes 32-bit lengths; a property list of this size is already far
// beyond what the platform keeps in one.
constexpr std::size_t kMaxBytes = 256u << 20;

// Seconds from 1970-01-01 to 2001-01-01, the epoch of property-list dates.
constexpr double kEpoch2001 = 978307200.0;
// Years 1 to 9999: what both formats write (XML as ISO 8601 text).
constexpr double kEarliestDate = -62135596800.0;
constexpr double kLatestDate = 253402300799.0;

void SetError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

struct MallocFree {
  void operator()(void* p) const { std::free(p); }
};
using Iterator = std::unique_ptr<void, MallocFree>;

struct PlistFree {
  void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using Node = std::unique_ptr<void, PlistFree>;

// ---------------------------------------------------------------------------
// Texts

// libplist keeps texts as C strings and would cut them at a NUL, so NUL
// counts as ill-formed here. Texts read from a foreign or damaged list may
// not be UTF-8 (an "ASCII" text with high bytes); they are repaired on the
// way in.
bool IsPlistText(const std::string& s) { return IsValidUTF8(s, false); }
std::string RepairPlistText(const char* data, std::size_t size) {
  return RepairedUTF8(std::string_view(data, size), false);
}

// ---------------------------------------------------------------------------
// One-object binary lists, for the nodes libplist cannot make or read exactly.

Node NodeFromSingleObject(const std::vector<std::uint8_t>& object) {
  std::vector<std::uint8_t> bytes = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
  bytes.insert(bytes.end(), object.begin(), object.end());
  const std::uint64_t tableOffset = bytes.size();
  bytes.push_back(8);  // the object's offset
  std::uint8_t trailer[32] = {};
  trailer[6] = 1;   // offset size
  trailer[7] = 1;   // reference size
  trailer[15] = 1;  // one object; the top object is 0
  for (int i = 0; i < 8; ++i) trailer[24 + i] = static_cast<std::uint8_t>(tableOffset >> (56 - 8 * i));
  bytes.insert(bytes.end(), trailer, trailer + 32);
  plist_t node = nullptr;
  plist_from_bin(reinterpret_cast<const char*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()), &node);
  return Node(node);
}

void AppendBigEndian(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

Node MakeDateNode(double secondsSince1970) {
  double since2001 = secondsSince1970 - kEpoch2001;
  std::uint64_t bits;
  std::memcpy(&bits, &since2001, sizeof bits);
  std::vector<std::uint8_t> object = {0x33};
  AppendBigEndian(object, bits, 8);
  return NodeFromSingleObject(object);
}

Node MakeBigUnsignedNode(std::uint64_t value) {
  std::vector<std::uint8_t> object = {0x14};  // a 16-byte integer
  AppendBigEndian(object, 0, 8);
  AppendBigEndian(object, value, 8);
  return NodeFromSingleObject(object);
}

// The exact date of a node, in seconds since 1970.
double ReadDate(plist_t node) {
  Node copy(plist_copy(node));
  char* bytes = nullptr;
  std::uint32_t length = 0;
  if (copy) plist_to_bin(copy.get(), &bytes, &length);
  if (bytes && length >= 17 && static_cast<unsigned char>(bytes[8]) == 0x33) {
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits = (bits << 8) | static_cast<unsigned char>(bytes[9 + i]);
    plist_to_bin_free(bytes);
    double since2001;
    std::memcpy(&since2001, &bits, sizeof since2001);
    return since2001 + kEpoch2001;
  }
  if (bytes) plist_to_bin_free(bytes);
  // Not expected; the library's own, coarser reading.
  std::int32_t sec = 0, usec = 0;
  plist_get_date_val(node, &sec, &usec);
  return sec + (sec < 0 ? -1.0 : 1.0) * usec / 1e6 + kEpoch2001;
}

Value ReadInteger(plist_t node) {
  std::uint64_t bits = 0;
  plist_get_uint_val(node, &bits);
  if (bits <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return Value(static_cast<std::int64_t>(bits));
  }
  // Top bit set: an 8-byte node holds a negative number, a 16-byte one a big
  // unsigned number. A fresh node is 8 bytes wide and compares equal only to
  // another 8-byte node of the same bits.
  Node eightBytes(plist_new_uint(bits));
  if (plist_compare_node_value(node, eightBytes.get())) return Value(static_cast<std::int64_t>(bits));
  return Value(bits);
}

// ---------------------------------------------------------------------------
// Checks of untrusted input before libplist sees it.

std::uint64_t ReadBigEndian(const unsigned char* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

// Checks the offsets, the bounds of every reachable object, the nesting depth
// and the expanded size of a binary list. Stricter than libplist where that
// costs nothing; every list that the platform writes passes.
bool CheckBinaryShape(std::string_view bytes, std::string* error) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::uint64_t size = bytes.size();
  auto bad = [&](const char* why) {
    SetError(error, std::string("damaged binary property list: ") + why);
    return false;
  };
  if (size < 8 + 1 + 1 + 32) return bad("too short");
  const unsigned char* trailer = data + size - 32;
  const int offsetSize = trailer[6];
  const int refSize = trailer[7];
  const std::uint64_t count = ReadBigEndian(trailer + 8, 8);
  const std::uint64_t top = ReadBigEndian(trailer + 16, 8);
  const std::uint64_t tableOffset = ReadBigEndian(trailer + 24, 8);
  if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8) return bad("bad trailer");
  if (count == 0 || top >= count) return bad("bad object count");
  // Every object of a sound list is reachable, so no sound list has more
  // objects than it may expand to; this also bounds the tables below.
  if (count > kMaxExpandedObjects) return bad("too many objects");
  if (tableOffset < 9 || tableOffset > size - 32 || count > (size - 32 - tableOffset) / offsetSize) {
    return bad("offset table out of bounds");
  }
  auto offsetOf = [&](std::uint64_t index) { return ReadBigEndian(data + tableOffset + index * offsetSize, offsetSize); };

  // Reads a length: the marker's low nibble, or an integer object after it.
  auto readLength = [&](std::uint64_t& pos, std::uint64_t& length) {
    unsigned low = data[pos] & 0x0F;
    ++pos;
    if (low != 0x0F) {
      length = low;
      return true;
    }
    if (pos >= tableOffset || (data[pos] & 0xF0) != 0x10) return false;
    int width = 1 << (data[pos] & 0x0F);
    if (width > 8 || pos + 1 + width > tableOffset) return false;
    length = ReadBigEndian(data + pos + 1, width);
    pos += 1 + width;
    return true;
  };

  // Whether a text object holds NUL, which libplist cannot keep in a key (it
  // asserts on such a key when it is read). Bounds are checked by open().
  auto keyHoldsNul = [&](std::uint64_t index) {
    std::uint64_t pos = offsetOf(index);
    const unsigned type = data[pos] >> 4;
    std::uint64_t length = 0;
    if (!readLength(pos, length)) return true;
    const std::uint64_t width = type == 0x6 ? 2 : 1;
    for (std::uint64_t i = 0; i < length; ++i) {
      const unsigned char* unit = data + pos + i * width;
      if (unit[0] == 0 && (width == 1 || unit[1] == 0)) return true;
    }
    return false;
  };

  // Depth-first, without recursion: each object's subtree is measured once
  // (its depth and expanded size), and an object met again on the current
  // path is a cycle.
  enum : std::uint8_t { kUnseen, kOpen, kDone };
  std::vector<std::uint8_t> state(count, kUnseen);
  std::vector<std::uint16_t> depthOf(count, 0);
  std::vector<std::uint32_t> sizeOf(count, 0);
  struct Frame {
    std::uint64_t index, refs, refCount, next;
    std::uint16_t depth;
    std::uint64_t size;
  };
  std::vector<Frame> stack;

  // Opens an object: checks its bounds, and answers whether it is a container
  // (then pushed) or a finished leaf.
  auto open = [&](std::uint64_t index, bool mustBeKey) -> bool {
    std::uint64_t pos = offsetOf(index);
    if (pos < 8 || pos >= tableOffset) return bad("object out of bounds");
    const unsigned type = data[pos] >> 4;
    const unsigned low = data[pos] & 0x0F;
    if (mustBeKey && type != 0x5 && type != 0x6) return bad("dictionary key is not a text");
    std::uint64_t length = 0;
    std::uint64_t payload = 0;
    switch (type) {
      case 0x0:
        if (low != 0x0 && low != 0x8 && low != 0x9 && low != 0xF) return bad("unknown object");
        ++pos;
        break;
      case 0x1:
        if (low > 4) return bad("bad integer");
        payload = 1u << low;
        ++pos;
        break;
      case 0x2:
        if (low != 2 && low != 3) return bad("bad real");
        payload = 1u << low;
        ++pos;
        break;
      case 0x3:
        if (low != 3) return bad("bad date");
        payload = 8;
        ++pos;
        break;
      case 0x4:
      case 0x5:
      case 0x6:
        if (!readLength(pos, length)) return bad("bad length");
        if (type == 0x6 && length > (std::numeric_limits<std::uint64_t>::max() / 2)) return bad("bad length");
        payload = type == 0x6 ? length * 2 : length;
        break;
      case 0x8:
        payload = low + 1;
        ++pos;
        break;
      case 0xA:
      case 0xC:
      case 0xD: {
        if (!readLength(pos, length)) return bad("bad length");
        std::uint64_t refs = type == 0xD ? length * 2 : length;
        if (length > tableOffset || refs > (tableOffset - pos) / refSize) return bad("container out of bounds");
        if (stack.size() >= static_cast<std::size_t>(kMaxDepth)) {
          SetError(error, "property list nested too deeply");
          return false;
        }
        state[index] = kOpen;
        stack.push_back(Frame{index, pos, refs, 0, 0, 1});
        return true;
      }
      default:
        return bad("unknown object");
    }
    if (payload > tableOffset - pos) return bad("object out of bounds");
    if (mustBeKey && keyHoldsNul(index)) return bad("dictionary key holds NUL");
    state[index] = kDone;
    depthOf[index] = 0;
    sizeOf[index] = 1;
    return true;
  };

  if (!open(top, false)) return false;
  if (stack.empty()) return true;
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.refCount) {
      const std::uint64_t index = frame.index;
      state[index] = kDone;
      depthOf[index] = static_cast<std::uint16_t>(frame.depth + 1);
      sizeOf[index] = static_cast<std::uint32_t>(frame.size);
      stack.pop_back();
      if (!stack.empty()) {
        Frame& parent = stack.back();
        parent.depth = std::max<std::uint16_t>(parent.depth, depthOf[index]);
        parent.size += sizeOf[index];
        if (parent.size > kMaxExpandedObjects) return bad("too many objects");
      }
      continue;
    }
    // Keys of a dictionary come first: its first half of references.
    const bool isDictionary = (data[offsetOf(frame.index)] >> 4) == 0xD;
    const bool isKey = isDictionary && frame.next < frame.refCount / 2;
    const std::uint64_t child = ReadBigEndian(data + frame.refs + frame.next * refSize, refSize);
    ++frame.next;
    if (child >= count) return bad("reference out of bounds");
    switch (state[child]) {
      case kOpen:
        return bad("object refers to itself");
      case kDone: {
        if (isKey) {
          auto type = data[offsetOf(child)] >> 4;
          if (type != 0x5 && type != 0x6) return bad("dictionary key is not a text");
          if (keyHoldsNul(child)) return bad("dictionary key holds NUL");
        }
        if (depthOf[child] + stack.size() > static_cast<std::size_t>(kMaxDepth)) {
          SetError(error, "property list nested too deeply");
          return false;
        }
        Frame& parent = stack.back();
        parent.depth = std::max<std::uint16_t>(parent.depth, depthOf[child]);
        parent.size += sizeOf[child];
        if (parent.size > kMaxExpandedObjects) return bad("too many objects");
        break;
      }
      default: {
        const std::size_t before = stack.size();
        if (!open(child, isKey)) return false;
        if (stack.size() == before) {  // a leaf
          Frame& parent = stack.back();
          parent.size += 1;
          if (parent.size > kMaxExpandedObjects) return bad("too many objects");
        }
        break;
      }
    }
  }
  return true;
}

// Checks that XML input holds no NUL and does not nest deeper than we allow.
// Counts elements, skipping comments, processing instructions, declarations
// and CDATA.
bool CheckXMLInput(std::string_view text, std::string* error) {
  // XML has no NUL character; libplist would cut a key short at one.
  if (text.find('\0') != std::string_view::npos) {
    SetError(error, "not a property list: XML holding a NUL byte");
    return false;
  }
  int depth = 0;
  std::size_t i = 0;
  auto skipPast = [&](std::string_view end) {
    auto found = text.find(end, i);
    i = found == std::string_view::npos ? text.size() : found + end.size();
  };
  while ((i = text.find('<', i)) != std::string_view::npos) {
    std::string_view rest = text.substr(i);
    if (rest.starts_with("<!--")) { skipPast("-->"); continue; }
    if (rest.starts_with("<![CDATA[")) { skipPast("]]>"); continue; }
    if (rest.starts_with("<?")) { skipPast("?>"); continue; }
    if (rest.starts_with("<!")) { skipPast(">"); continue; }
    if (rest.starts_with("</")) {
      if (depth > 0) --depth;
      skipPast(">");
      continue;
    }
    auto close = text.find('>', i);
    if (close == std::string_view::npos) break;  // libplist reports the torn tag
    if (text[close - 1] != '/' && ++depth > kMaxDepth + 2) {  // + <plist> and a leaf element
      SetError(error, "property list nested too deeply");
      return false;
    }
    i = close + 1;
  }
  return true;
}

// ---------------------------------------------------------------------------
// libplist nodes and Values

std::optional<Value> ToValue(plist_t node, int depth, std::string* error) {
  if (depth > kMaxDepth) {
    SetError(error, "property list nested too deeply");
    return std::nullopt;
  }
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      std::uint8_t b = 0;
      plist_get_bool_val(node, &b);
      return Value(b != 0);
    }
    case PLIST_UINT:
      return ReadInteger(node);
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(node, &d);
      return Value(d);
    }
    case PLIST_STRING:
    case PLIST_KEY: {
      std::uint64_t length = 0;
      const char* p = plist_get_string_ptr(node, &length);
      return Value(p ? RepairPlistText(p, length) : std::string());
    }
    case PLIST_DATA: {
      std::uint64_t length = 0;
      const char* p = plist_get_data_ptr(node, &length);
      const auto* b = reinterpret_cast<const std::uint8_t*>(p);
      return Value(Data(b, b + (p ? length : 0)));
    }
    case PLIST_DATE: {
      // Only damage makes a date outside what the formats can write; such a
      // list is refused rather than read into a store that could not be
      // written back.
      double t = ReadDate(node);
      if (!(t >= kEarliestDate && t <= kLatestDate)) {
        SetError(error, "property list holds a date out of range");
        return std::nullopt;
      }
      return Value(Date{t});
    }
    case PLIST_UID: {
      // A keyed archive's reference; shown the way the platform shows one.
      std::uint64_t uid = 0;
      plist_get_uid_val(node, &uid);
      return Value(Dictionary{{"CF$UID", Value(uid)}});
    }
    case PLIST_ARRAY: {
      Array array;
      array.reserve(plist_array_get_size(node));
      plist_array_iter raw = nullptr;
      plist_array_new_iter(node, &raw);
      Iterator iter(raw);
      for (;;) {
        plist_t item = nullptr;
        plist_array_next_item(node, iter.get(), &item);
        if (!item) break;
        auto value = ToValue(item, depth + 1, error);
        if (!value) return std::nullopt;
        array.push_back(std::move(*value));
      }
      return Value(std::move(array));
    }
    case PLIST_DICT: {
      Dictionary dictionary;
      plist_dict_iter raw = nullptr;
      plist_dict_new_iter(node, &raw);
      Iterator iter(raw);
      for (;;) {
        char* rawKey = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(node, iter.get(), &rawKey, &item);
        std::unique_ptr<char, MallocFree> key(rawKey);
        if (!item) break;
        std::string name = key ? RepairPlistText(key.get(), std::strlen(key.get())) : std::string();
        auto value = ToValue(item, depth + 1, error);
        if (!value) return std::nullopt;
        dictionary.setObject(*value, Value(std::move(name)));
      }
      return Value(std::move(dictionary));
    }
    default:
      SetError(error, "property list holds an object of an unsupported kind");
      return std::nullopt;
  }
}

bool IsPropertyListValueAt(const Value& value, int depth) {
  if (depth > kMaxDepth) return false;
  switch (value.kind()) {
    case Value::Kind::Bool:
    case Value::Kind::Int:
    case Value::Kind::UInt:
    case Value::Kind::Double:
    case Value::Kind::Data:
      return true;
    case Value::Kind::String:
      return IsPlistText(*value.asString());
    case Value::Kind::Date: {
      double t = value.asDate()->timeIntervalSince1970;
      return std::isfinite(t) && t >= kEarliestDate && t <= kLatestDate;
    }
    case Value::Kind::Array:
      for (const auto& element : *value.asArray()) {
        if (!IsPropertyListValueAt(element, depth + 1)) return false;
      }
      return true;
    case Value::Kind::Dictionary:
      for (const auto& [key, element] : *value.asDictionary()) {
        if (!key.isString() || !IsPlistText(*key.asString())) return false;
        if (!IsPropertyListValueAt(element, depth + 1)) return false;
      }
      return true;
    default:  // nothing, the null marker, sets, objects
      return false;
  }
}

// Only for values that passed IsPropertyListValue().
Node ToNode(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Bool: return Node(plist_new_bool(value.boolValue() ? 1 : 0));
    case Value::Kind::Int: return Node(plist_new_uint(static_cast<std::uint64_t>(value.int64Value())));
    case Value::Kind::UInt: {
      std::uint64_t u = value.uint64Value();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return MakeBigUnsignedNode(u);
      return Node(plist_new_uint(u));
    }
    case Value::Kind::Double: return Node(plist_new_real(value.doubleValue()));
    case Value::Kind::String: return Node(plist_new_string(value.asString()->c_str()));
    case Value::Kind::Date: return MakeDateNode(value.asDate()->timeIntervalSince1970);
    case Value::Kind::Data: {
      const Data& data = *value.asData();
      return Node(plist_new_data(reinterpret_cast<const char*>(data.data()), data.size()));
    }
    case Value::Kind::Array: {
      Node array(plist_new_array());
      for (const auto& element : *value.asArray()) {
        Node item = ToNode(element);
        if (!item) return nullptr;
        plist_array_append_item(array.get(), item.release());
      }
      return array;
    }
    case Value::Kind::Dictionary: {
      Node dictionary(plist_new_dict());
      for (const auto& [key, element] : *value.asDictionary()) {
        Node item = ToNode(element);
        if (!item) return nullptr;
        plist_dict_set_item(dictionary.get(), key.asString()->c_str(), item.release());
      }
      return dictionary;
    }
    default: return nullptr;
  }
}

}  // namespace

bool IsPropertyListValue(const Value& value) { return IsPropertyListValueAt(value, 0); }

std::optional<Value> PropertyListFromData(std::string_view bytes, std::string* error) {
  try {
    if (bytes.empty()) {
      SetError(error, "no bytes: not a property list");
      return std::nullopt;
    }
    if (bytes.size() > kMaxBytes) {
      SetError(error, "property list too large");
      return std::nullopt;
    }
    const bool binary = bytes.starts_with("bplist00");
    if (binary ? !CheckBinaryShape(bytes, error) : !CheckXMLInput(bytes, error)) return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
    if (!root) {
      SetError(error, binary ? "damaged binary property list" : "not a property list (neither binary nor valid XML)");
      return std::nullopt;
    }
    Node owner(root);
    return ToValue(root, 0, error);
  } catch (const std::bad_alloc&) {
    SetError(error, "out of memory while reading a property list");
    return std::nullopt;
  }
}

std::optional<Value> PropertyListFromFile(const std::string& path, std::string* error) {
  try {
    std::string bytes;
    std::string why;
    if (internal::ReadWholeFile(path, kMaxBytes, bytes, &why) != internal::ReadStatus::Ok) {
      SetError(error, why);
      return std::nullopt;
    }
    std::string reason;
    auto value = PropertyListFromData(bytes, &reason);
    if (!value) SetError(error, path + ": " + reason);
    return value;
  } catch (const std::bad_alloc&) {
    SetError(error, "out of memory while reading " + path);
    return std::nullopt;
  }
}

std::optional<std::string> PropertyListData(const Value& value, PropertyListFormat format, std::string* error) {
  try {
    if (!IsPropertyListValue(value)) {
      SetError(error, "not a property-list value (nothing, a null marker, a set, an object, a non-text key, "
                      "a text that is not UTF-8 or holds NUL, or a date outside years 1-9999)");
      return std::nullopt;
    }
    Node node = ToNode(value);
    if (!node) {
      SetError(error, "cannot make a property list of the value");
      return std::nullopt;
    }
    char* bytes = nullptr;
    std::uint32_t length = 0;
    if (format == PropertyListFormat::Binary) plist_to_bin(node.get(), &bytes, &length);
    else plist_to_xml(node.get(), &bytes, &length);
    if (!bytes) {
      SetError(error, "cannot write the property list");
      return std::nullopt;
    }
    std::string result(bytes, length);
    if (format == PropertyListFormat::Binary) plist_to_bin_free(bytes);
    else plist_to_xml_free(bytes);
    return result;
  } catch (const std::bad_alloc&) {
    SetError(error, "out of memory while writing a property list");
    return std::nullopt;
  }
}

bool WritePropertyListFile(const std::string& path, const Value& value, PropertyListFormat format,
                           std::string* error, unsigned permissions) {
  auto bytes = PropertyListData(value, format, error);
  if (!bytes) return false;
  return WriteFileAtomically(path, *bytes, permissions, error);
}

}  // namespace platform
