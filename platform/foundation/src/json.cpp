// JSON over Values. Writing builds the text here, so that numbers print as
// the platform prints them (a whole double as "10", the shortest text that
// reads back otherwise) and dictionaries keep their own order. Reading runs
// nlohmann's parser in SAX mode straight into Values, with a depth limit: a
// hostile document of deeply nested arrays must not exhaust the stack, here or
// when its Values are later destroyed.
#include <platform/foundation/json.h>
#include <platform/foundation/utf8.h>

#include <charconv>
#include <cmath>
#include <variant>

#include <nlohmann/json.hpp>

namespace platform {
namespace {

// Deeper documents are refused; no document the kits exchange comes near.
constexpr std::size_t kMaxDepth = 512;

const char* KindName(Value::Kind kind) {
  switch (kind) {
    case Value::Kind::Nothing: return "nothing";
    case Value::Kind::Date: return "NSDate";
    case Value::Kind::Data: return "NSData";
    case Value::Kind::Set: return "NSSet";
    case Value::Kind::Object: return "object";
    case Value::Kind::Double: return "NSNumber (not finite)";
    default: return "value";
  }
}

// Checks a value at any depth; on failure says why in `why`.
bool IsValidMember(const Value& v, std::size_t depth, std::string* why) {
  if (depth > kMaxDepth) {
    if (why) *why = "Too deeply nested for JSON";
    return false;
  }
  switch (v.kind()) {
    case Value::Kind::Null:
    case Value::Kind::Bool:
    case Value::Kind::Int:
    case Value::Kind::UInt:
    case Value::Kind::String: return true;
    case Value::Kind::Double:
      if (std::isfinite(v.doubleValue())) return true;
      break;
    case Value::Kind::Array:
      for (const auto& e : *v.asArray())
        if (!IsValidMember(e, depth + 1, why)) return false;
      return true;
    case Value::Kind::Dictionary:
      for (const auto& [key, value] : *v.asDictionary()) {
        if (!key.isString()) {
          if (why) *why = "Invalid (non-string) key in JSON dictionary";
          return false;
        }
        if (!IsValidMember(value, depth + 1, why)) return false;
      }
      return true;
    default: break;
  }
  if (why) *why = std::string("Invalid type in JSON write (") + KindName(v.kind()) + ")";
  return false;
}

// Texts are written as valid UTF-8 whatever they hold: a malformed sequence
// becomes U+FFFD rather than making the whole document unreadable.
void WriteString(const std::string& s, std::string& out) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
          if (c < 0x20) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    const std::size_t len = UTF8SequenceLength(s, i);
    const bool ok = len > 0;
    if (ok) {
      out.append(s, i, len);
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  out += '"';
}

void WriteNumber(const Value& v, std::string& out) {
  switch (v.kind()) {
    case Value::Kind::Bool: out += v.boolValue() ? "true" : "false"; return;
    case Value::Kind::Int: out += std::to_string(v.int64Value()); return;
    case Value::Kind::UInt: out += std::to_string(v.uint64Value()); return;
    default: {
      char buf[64];
      auto r = std::to_chars(buf, buf + sizeof buf, v.doubleValue());
      out.append(buf, r.ptr);
      return;
    }
  }
}

void Newline(std::string& out, bool pretty, std::size_t depth) {
  if (!pretty) return;
  out += '\n';
  out.append(depth * 2, ' ');
}

void Write(const Value& v, bool pretty, std::size_t depth, std::string& out) {
  switch (v.kind()) {
    case Value::Kind::Null: out += "null"; return;
    case Value::Kind::String: WriteString(*v.asString(), out); return;
    case Value::Kind::Array: {
      const Array& a = *v.asArray();
      out += '[';
      if (a.empty()) {
        out += ']';
        return;
      }
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (i) out += ',';
        Newline(out, pretty, depth + 1);
        Write(a[i], pretty, depth + 1, out);
      }
      Newline(out, pretty, depth);
      out += ']';
      return;
    }
    case Value::Kind::Dictionary: {
      const Dictionary& d = *v.asDictionary();
      out += '{';
      if (d.empty()) {
        out += '}';
        return;
      }
      bool first = true;
      for (const auto& [key, value] : d) {
        if (!first) out += ',';
        first = false;
        Newline(out, pretty, depth + 1);
        WriteString(*key.asString(), out);
        out += pretty ? " : " : ":";
        Write(value, pretty, depth + 1, out);
      }
      Newline(out, pretty, depth);
      out += '}';
      return;
    }
    default: WriteNumber(v, out); return;
  }
}

// Builds Values from the parser's events. Open containers wait on a stack as
// plain Arrays and Dictionaries and are wrapped into a Value when they close.
class Builder {
 public:
  using json = nlohmann::json;

  bool null() { return add(Value::null()); }
  bool boolean(bool v) { return add(Value(v)); }
  bool number_integer(json::number_integer_t v) { return add(Value(static_cast<long long>(v))); }
  bool number_unsigned(json::number_unsigned_t v) {
    if (v <= static_cast<json::number_unsigned_t>(std::numeric_limits<long long>::max()))
      return add(Value(static_cast<long long>(v)));
    return add(Value(static_cast<unsigned long long>(v)));
  }
  bool number_float(json::number_float_t v, const json::string_t&) { return add(Value(static_cast<double>(v))); }
  bool string(json::string_t& v) { return add(Value(std::move(v))); }
  bool binary(json::binary_t&) { return fail("binary data is not JSON"); }

  bool start_object(std::size_t) { return open(Frame{Dictionary{}, {}}); }
  bool key(json::string_t& k) {
    stack_.back().key = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Frame{Array{}, {}}); }
  bool end_array() { return close(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) { return fail(e.what()); }

  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }
  Value take() { return std::move(root_); }

 private:
  struct Frame {
    std::variant<Dictionary, Array> container;
    std::string key;
  };

  bool fail(std::string why) {
    if (error_.empty()) error_ = std::move(why);
    return false;
  }

  bool open(Frame frame) {
    if (stack_.size() >= kMaxDepth) return fail("JSON text is nested too deeply");
    stack_.push_back(std::move(frame));
    return true;
  }

  bool close() {
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    if (auto* d = std::get_if<Dictionary>(&frame.container)) return add(Value(std::move(*d)));
    return add(Value(std::move(std::get<Array>(frame.container))));
  }

  bool add(Value v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return true;
    }
    Frame& top = stack_.back();
    if (auto* d = std::get_if<Dictionary>(&top.container))
      d->setObject(v, Value(std::move(top.key)));
    else
      std::get<Array>(top.container).push_back(std::move(v));
    return true;
  }

  std::vector<Frame> stack_;
  Value root_;
  std::string error_;
};

}  // namespace

bool IsValidJSONObject(const Value& value) {
  if (!value.isArray() && !value.isDictionary()) return false;
  return IsValidMember(value, 0, nullptr);
}

std::optional<std::string> JSONDataWithObject(const Value& value, JSONWriting options, std::string* error) {
  try {
    std::string why;
    if (!value.isArray() && !value.isDictionary()) {
      why = "Invalid top-level type in JSON write";
    } else if (IsValidMember(value, 0, &why)) {
      std::string out;
      Write(value, options == JSONWriting::PrettyPrinted, 0, out);
      return out;
    }
    if (error) *error = why;
  } catch (const std::exception& e) {
    if (error) *error = e.what();
  }
  return std::nullopt;
}

std::optional<Value> JSONObjectWithData(std::string_view json, std::string* error) {
  // A NUL byte is never valid JSON, but nlohmann's reader takes it for the
  // end of the input and would accept "[1]\0garbage".
  if (json.find('\0') != std::string_view::npos) {
    if (error) *error = "JSON text holds a NUL byte";
    return std::nullopt;
  }
  try {
    Builder builder;
    bool ok = nlohmann::json::sax_parse(json.begin(), json.end(), &builder, nlohmann::json::input_format_t::json,
                                        /*strict=*/true);
    if (ok && !builder.failed()) {
      Value root = builder.take();
      if (root.isArray() || root.isDictionary()) return root;
      if (error) *error = "JSON text did not start with array or object";
      return std::nullopt;
    }
    if (error) *error = builder.failed() ? builder.error() : "JSON text is not valid";
  } catch (const std::exception& e) {
    if (error) *error = e.what();
  } catch (...) {
    if (error) *error = "JSON text is not valid";
  }
  return std::nullopt;
}

}  // namespace platform
