// printf-style formatting over Values. Each directive is parsed here and the
// numeric ones are handed to snprintf with a rebuilt directive whose argument
// type is fixed (long long, unsigned long long or double), so the C library
// never sees an argument of a kind other than the one its directive names.
// Texts, objects, characters and pointers are laid out here, since their
// width counts characters, not bytes.
#include <platform/foundation/format.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace platform {
namespace {

// Widths and precisions beyond this are cut down to it: a format string from
// anywhere must not make us allocate without bound or overflow snprintf's int.
constexpr long kMaxField = 1 << 16;

struct Directive {
  std::string flags;
  bool leftAlign = false;
  long width = 0;
  long precision = -1;  // -1: none
};

class ArgReader {
 public:
  ArgReader(const Value* args, std::size_t count) : args_(args), count_(count) {}
  const Value& next() { return at(next_++); }
  const Value& at(std::size_t index) const {
    static const Value nothing;
    return index < count_ ? args_[index] : nothing;
  }
  void seek(std::size_t index) { next_ = index; }

 private:
  const Value* args_;
  std::size_t count_;
  std::size_t next_ = 0;
};

long ClampField(std::int64_t v) {
  if (v > kMaxField) return kMaxField;
  if (v < -kMaxField) return -kMaxField;
  return static_cast<long>(v);
}

// Reads digits with saturation, so "%9999999999d" stays a bounded width.
long ReadNumber(std::string_view f, std::size_t& i) {
  long n = 0;
  while (i < f.size() && f[i] >= '0' && f[i] <= '9') {
    n = n * 10 + (f[i] - '0');
    if (n > kMaxField) n = kMaxField;
    ++i;
  }
  return n;
}

std::int64_t SignedArg(const Value& v) {
  // int64Value already cuts doubles toward zero and clamps out-of-range ones.
  return v.int64Value();
}

std::uint64_t UnsignedArg(const Value& v) {
  // A negative whole number prints as its two's complement, as %llx does in C.
  switch (v.kind()) {
    case Value::Kind::Int: return static_cast<std::uint64_t>(v.int64Value());
    case Value::Kind::Double:
      if (v.doubleValue() < 0) return static_cast<std::uint64_t>(v.int64Value());
      return v.uint64Value();
    default: return v.uint64Value();
  }
}

std::size_t CharCount(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// The longest prefix holding at most `chars` characters, never splitting one.
std::string_view CutToChars(std::string_view s, std::size_t chars) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (n == chars) return s.substr(0, i);
      ++n;
    }
  }
  return s;
}

void AppendPadded(std::string& out, std::string_view text, const Directive& dir) {
  std::size_t len = CharCount(text);
  std::size_t width = dir.width > 0 ? static_cast<std::size_t>(dir.width) : 0;
  std::size_t pad = width > len ? width - len : 0;
  if (!dir.leftAlign) out.append(pad, ' ');
  out.append(text);
  if (dir.leftAlign) out.append(pad, ' ');
}

void AppendUTF8(std::string& out, std::uint32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string CDirective(const Directive& dir, const char* length, char conversion) {
  std::string d = "%" + dir.flags;
  if (dir.leftAlign) d += '-';
  if (dir.width > 0) d += std::to_string(dir.width);
  if (dir.precision >= 0) d += "." + std::to_string(dir.precision);
  d += length;
  d += conversion;
  return d;
}

template <class T>
void AppendC(std::string& out, const std::string& directive, T arg) {
  char small[128];
  int n = std::snprintf(small, sizeof small, directive.c_str(), arg);
  if (n < 0) return;
  if (static_cast<std::size_t>(n) < sizeof small) {
    out.append(small, static_cast<std::size_t>(n));
    return;
  }
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), directive.c_str(), arg);
  big.resize(static_cast<std::size_t>(n));
  out += big;
}

std::string FormatImpl(std::string_view f, const Value* args, std::size_t count) {
  std::string out;
  out.reserve(f.size() + 16 * count);
  ArgReader reader(args, count);
  std::size_t i = 0;
  while (i < f.size()) {
    char c = f[i];
    if (c != '%') {
      std::size_t next = f.find('%', i);
      if (next == std::string_view::npos) next = f.size();
      out.append(f.substr(i, next - i));
      i = next;
      continue;
    }
    std::size_t start = i++;
    Directive dir;

    // Positional argument ("%2$@"): only when the digits end in '$', so that
    // a width (or the 0 flag) is not mistaken for one.
    if (i < f.size() && f[i] >= '1' && f[i] <= '9') {
      std::size_t j = i;
      long position = ReadNumber(f, j);
      if (j < f.size() && f[j] == '$') {
        reader.seek(static_cast<std::size_t>(position - 1));
        i = j + 1;
      }
    }
    for (; i < f.size(); ++i) {
      char flag = f[i];
      if (flag == '-') {
        dir.leftAlign = true;
      } else if (flag == '+' || flag == ' ' || flag == '#' || flag == '0' || flag == '\'') {
        if (dir.flags.find(flag) == std::string::npos) dir.flags += flag;
      } else {
        break;
      }
    }
    if (i < f.size() && f[i] == '*') {
      ++i;
      long w = ClampField(SignedArg(reader.next()));
      if (w < 0) {
        dir.leftAlign = true;
        w = -w;
      }
      dir.width = w;
    } else {
      dir.width = ReadNumber(f, i);
    }
    if (i < f.size() && f[i] == '.') {
      ++i;
      if (i < f.size() && f[i] == '*') {
        ++i;
        long p = ClampField(SignedArg(reader.next()));
        dir.precision = p < 0 ? -1 : p;
      } else {
        dir.precision = ReadNumber(f, i);
      }
    }
    while (i < f.size() && std::string_view("hlqjztL").find(f[i]) != std::string_view::npos) ++i;

    if (i >= f.size()) {
      // The format ends inside a directive: keep what is there as text.
      out.append(f.substr(start));
      break;
    }
    char conversion = f[i++];
    switch (conversion) {
      case '%':
        out += '%';
        break;
      case '@': {
        AppendPadded(out, reader.next().description(), dir);
        break;
      }
      case 's':
      case 'S': {
        const Value& v = reader.next();
        std::string text = v.isString() ? *v.asString() : v.description();
        std::string_view shown = text;
        if (dir.precision >= 0) shown = CutToChars(shown, static_cast<std::size_t>(dir.precision));
        AppendPadded(out, shown, dir);
        break;
      }
      case 'c':
      case 'C': {
        std::int64_t cp = SignedArg(reader.next());
        std::string ch;
        if (cp != 0) AppendUTF8(ch, cp < 0 || cp > 0x10FFFF ? 0xFFFD : static_cast<std::uint32_t>(cp));
        AppendPadded(out, ch, dir);
        break;
      }
      case 'p': {
        char hex[32];
        std::snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(UnsignedArg(reader.next())));
        AppendPadded(out, hex, dir);
        break;
      }
      case 'd':
      case 'i':
        AppendC(out, CDirective(dir, "ll", conversion), static_cast<long long>(SignedArg(reader.next())));
        break;
      case 'u':
      case 'o':
      case 'x':
      case 'X':
        AppendC(out, CDirective(dir, "ll", conversion),
                static_cast<unsigned long long>(UnsignedArg(reader.next())));
        break;
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        AppendC(out, CDirective(dir, "", conversion), reader.next().doubleValue());
        break;
      default:
        // Unknown conversion: copied as it stands, taking no argument.
        out.append(f.substr(start, i - start));
        break;
    }
  }
  return out;
}

}  // namespace

std::string Format(std::string_view format, std::initializer_list<Value> args) {
  return FormatImpl(format, args.begin(), args.size());
}

std::string FormatArgs(std::string_view format, const std::vector<Value>& args) {
  return FormatImpl(format, args.data(), args.size());
}

}  // namespace platform
