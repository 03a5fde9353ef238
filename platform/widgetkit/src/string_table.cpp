// Reading string tables. The text form is read by a small scanner of our
// own: every malformed input ends in a refusal with a reason, never in a
// partial table, so a damaged table cannot show half-translated texts.
#include <platform/widgetkit/string_table.h>

#include <platform/foundation/file_io.h>
#include <platform/foundation/filesystem.h>
#include <platform/foundation/log.h>
#include <platform/foundation/plist.h>
#include <platform/foundation/utf8.h>

namespace platform::widgetkit {
namespace {

// Tables larger than this are refused: no extension ships one near it.
constexpr std::size_t kMaxTableBytes = 16 * 1024 * 1024;

// Code points that UTF-8 cannot carry, surrogates and values beyond 0x10FFFF, are replaced first,
// so the bytes appended here are always well formed. U+20AC takes the three-byte branch and comes
// out as E2 82 AC.
void AppendUTF8(std::string& out, char32_t c) {
  // Both UTF16ToUTF8 and the escapes of readString pass lone surrogates through unfiltered and
  // rely on this replacement.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

// UTF-16 with the byte order given; an unpaired surrogate becomes U+FFFD.
std::string UTF16ToUTF8(std::string_view bytes, bool bigEndian) {
  std::string out;
  // The index is a byte offset, and i + 1 must still lie inside the input. The unsigned casts keep
  // bytes from 0x80 up from being sign-extended. The little-endian bytes 3D D8 give 0xD83D.
  auto unit = [&](std::size_t i) -> char16_t {
    const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
    return char16_t(bigEndian ? (a << 8 | b) : (b << 8 | a));
  };
  const std::size_t count = bytes.size() / 2;
  for (std::size_t i = 0; i < count; ++i) {
    const char16_t u = unit(2 * i);
    // A high surrogate joins the next unit only if that one is a low surrogate. Otherwise only the
    // first unit is replaced and the next is read on its own turn, so a broken pair costs no valid
    // text after it.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count) {
      const char16_t v = unit(2 * (i + 1));
      if (v >= 0xDC00 && v <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        AppendUTF8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(v) - 0xDC00));
        ++i;
        continue;
      }
    }
    AppendUTF8(out, u);
  }
  // The count was rounded down, so an odd last byte was not seen by the loop; it is marked with a
  // replacement character instead of vanishing.
  if (bytes.size() % 2) AppendUTF8(out, 0xFFFD);
  return out;
}

// A single cursor moves forward through the text, and each helper leaves it just past what it
// accepted. The text is only viewed, so it must outlive the reader.
class TextTableReader {
 public:
  explicit TextTableReader(std::string_view text) : text_(text) {}

  // Entries are stored as they are read, so after a false return the map may hold a partial table
  // that the caller must discard, as fromData does. A repeated key keeps its last value. A text
  // with nothing but spaces and comments succeeds with no entries.
  bool read(std::map<std::string, std::string>& entries, std::string& error) {
    while (true) {
      if (!skipSpace(error)) return false;
      // Only here, between entries, may the text end; running out anywhere else ends in a failure.
      if (at_ >= text_.size()) return true;
      std::string key, value;
      if (!readString(key, error)) return false;
      if (!skipSpace(error)) return false;
      if (peek() == ';') {  // `"key";` stands for the key itself
        ++at_;
        entries[key] = key;
        continue;
      }
      if (peek() != '=') return fail(error, "expected '=' after a key");
      ++at_;
      // The checks run left to right and stop at the first failure, which has already filled in
      // the error.
      if (!skipSpace(error) || !readString(value, error) || !skipSpace(error)) return false;
      if (peek() != ';') return fail(error, "expected ';' after a value");
      ++at_;
      entries[std::move(key)] = std::move(value);
    }
  }

 private:
  // Past the end this gives a zero character, which matches nothing the callers look for, so they
  // fail instead of reading out of range.
  char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }

  // The line is counted from the newlines before the cursor, starting at 1. An unterminated
  // comment is therefore reported where it opens, but an unterminated quoted text at the last
  // line.
  bool fail(std::string& error, const std::string& why) const {
    std::size_t line = 1;
    for (std::size_t i = 0; i < at_ && i < text_.size(); ++i) line += text_[i] == '\n';
    error = why + " (line " + std::to_string(line) + ")";
    return false;
  }

  // False means an unterminated block comment and nothing else; reaching the end of the text is a
  // success.
  bool skipSpace(std::string& error) {
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
        ++at_;
      } else if (text_.compare(at_, 2, "//") == 0) {
        while (at_ < text_.size() && text_[at_] != '\n') ++at_;
      } else if (text_.compare(at_, 2, "/*") == 0) {
        // The search starts after the opening pair, so its star cannot also serve to close the
        // comment. Comments do not nest: the first closing pair ends them.
        const std::size_t end = text_.find("*/", at_ + 2);
        if (end == std::string_view::npos) return fail(error, "unterminated comment");
        at_ = end + 2;
      } else {
        break;
      }
    }
    return true;
  }

  // The slash belongs to words, so a//b is read as one word; a comment is recognised only where
  // skipSpace is looking.
  static bool IsWordCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
  }

  // Quoted text is appended to the output, so callers pass an empty string. Raw line breaks inside
  // quotes are kept as they are.
  bool readString(std::string& out, std::string& error) {
    if (peek() != '"') {
      const std::size_t start = at_;
      while (at_ < text_.size() && IsWordCharacter(text_[at_])) ++at_;
      // An unquoted word needs at least one character, while an empty quoted text is accepted.
      if (at_ == start) return fail(error, "expected a quoted text or a word");
      out.assign(text_.substr(start, at_ - start));
      return true;
    }
    ++at_;
    while (true) {
      if (at_ >= text_.size()) return fail(error, "unterminated text");
      const char c = text_[at_++];
      if (c == '"') return true;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size()) return fail(error, "unterminated text");
      const char e = text_[at_++];
      switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'a': out += '\a'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'v': out += '\v'; break;
        case 'U':
        case 'u': {
          char32_t c32 = 0;
          if (!readHex(c32)) return fail(error, "expected four hexadecimal digits after \\U");
          // A surrogate pair is written as two escapes.
          const bool escapeFollows = text_.substr(at_, 2) == "\\U" || text_.substr(at_, 2) == "\\u";
          // \UD83D\UDE00 is joined into U+1F600.
          if (c32 >= 0xD800 && c32 <= 0xDBFF && escapeFollows) {
            const std::size_t mark = at_;
            at_ += 2;
            char32_t low = 0;
            if (readHex(low) && low >= 0xDC00 && low <= 0xDFFF) {
              c32 = 0x10000 + ((c32 - 0xD800) << 10) + (low - 0xDC00);
            } else {
              // The second escape was no low half, so the cursor goes back and the main loop reads
              // it as an escape of its own; the lone first half becomes U+FFFD.
              at_ = mark;
            }
          }
          AppendUTF8(out, c32);
          break;
        }
        default:
          // The number is taken as a code point, not as a raw byte: \101 is 65, the letter A, and
          // the largest, \777, is 511 and is written as two bytes.
          if (e >= '0' && e <= '7') {  // up to three octal digits
            unsigned value = unsigned(e - '0');
            for (int i = 0; i < 2 && peek() >= '0' && peek() <= '7'; ++i) value = value * 8 + unsigned(text_[at_++] - '0');
            AppendUTF8(out, char32_t(value));
          } else {
            out += e;  // \" \\ \' and any other character stand for themselves
          }
      }
    }
  }

  // Exactly four digits are needed, and the cursor moves only when all four are valid. 00e9 gives
  // 14 * 16 + 9 = 233.
  bool readHex(char32_t& value) {
    if (at_ + 4 > text_.size()) return false;
    value = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[at_ + std::size_t(i)];
      int digit = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
      if (digit < 0) return false;
      value = value * 16 + char32_t(digit);
    }
    at_ += 4;
    return true;
  }

  std::string_view text_;
  // Index of the next unread character; it never passes the size of the text.
  std::size_t at_ = 0;
};

// The form is decided from the leading bytes alone. White space may come before the XML forms, but
// the binary mark must stand at the very start.
bool LooksLikePropertyList(std::string_view bytes) {
  std::size_t start = 0;
  while (start < bytes.size() && (bytes[start] == ' ' || bytes[start] == '\n' || bytes[start] == '\r' || bytes[start] == '\t')) ++start;
  return bytes.substr(0, 6) == "bplist" || bytes.substr(start, 5) == "<?xml" || bytes.substr(start, 6) == "<plist";
}

// A language folder name that stays a plain folder of the bundle.
bool IsSafeFolderName(const std::string& name) {
  // Refusing a leading dot rules out "." and "..", and refusing a slash keeps the name to a single
  // path component. The longest name accepted has 63 bytes.
  return !name.empty() && name.size() < 64 && name[0] != '.' && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

}  // namespace

// The size is checked before anything is decoded, then the property list form is tried, then the
// byte-order marks, and plain UTF-8 comes last. The error may be null, and it is written only on
// refusal.
std::optional<StringTable> StringTable::fromData(std::string_view bytes, std::string* error) {
  std::string why;
  auto refuse = [&](std::string reason) -> std::optional<StringTable> {
    if (error) *error = std::move(reason);
    return std::nullopt;
  };
  if (bytes.size() > kMaxTableBytes) return refuse("the table is larger than 16 MiB");
  if (LooksLikePropertyList(bytes)) {
    auto value = platform::PropertyListFromData(bytes, &why);
    if (!value) return refuse(why);
    const platform::Dictionary* dictionary = value->asDictionary();
    if (!dictionary) return refuse("the property list is not a dictionary");
    std::map<std::string, std::string> entries;
    for (const auto& [key, text] : *dictionary) {
      // One entry that is not text refuses the whole list, in keeping with the rule against
      // partial tables.
      if (!key.isString() || !text.isString()) return refuse("the property list holds an entry that is not text");
      entries[*key.asString()] = *text.asString();
    }
    return StringTable(std::move(entries));
  }
  std::string text;
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
    text = UTF16ToUTF8(bytes.substr(2), false);
  } else if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
             static_cast<unsigned char>(bytes[1]) == 0xFF) {
    text = UTF16ToUTF8(bytes.substr(2), true);
  } else {
    // The mark has to go before scanning, because its first byte can start neither a quoted text
    // nor a word.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    if (!platform::IsValidUTF8(bytes)) return refuse("the table is neither UTF-8 nor UTF-16 with a byte-order mark");
    text.assign(bytes);
  }
  std::map<std::string, std::string> entries;
  if (!TextTableReader(text).read(entries, why)) return refuse(why);
  // The scanner copies single bytes without looking at sequences, so the finished keys and values
  // are checked as wholes.
  for (const auto& [key, value] : entries) {
    if (!platform::IsValidUTF8(key) || !platform::IsValidUTF8(value)) return refuse("an escape makes text that is not UTF-8");
  }
  return StringTable(std::move(entries));
}

// Candidates are tried from most to least preferred, and the first one that reads and parses is
// the whole answer: a key missing from it is not looked up in a later language.
StringTable StringTable::localizable(const platform::Bundle& bundle, const std::vector<std::string>& preferredLanguages,
                                     const std::string& table) {
  std::vector<std::string> folders;
  for (const std::string& language : preferredLanguages) {
    folders.push_back(language);
    // Only the part before the first separator is added, so zh-Hant-TW is followed by zh and not
    // by zh-Hant.
    if (auto cut = language.find_first_of("-_"); cut != std::string::npos) folders.push_back(language.substr(0, cut));
  }
  // The development region and Base come after every preferred language, so they serve only when
  // none of those has a usable table.
  if (auto region = bundle.objectForInfoDictionaryKey("CFBundleDevelopmentRegion").optionalString()) folders.push_back(*region);
  folders.push_back("Base");
  std::vector<std::string> paths;
  for (const std::string& folder : folders) {
    if (IsSafeFolderName(folder)) {
      paths.push_back(platform::AppendPathComponent(platform::AppendPathComponent(bundle.bundlePath(), folder + ".lproj"),
                                                    table + ".strings"));
    }
  }
  // The table directly in the bundle folder, outside any language folder, is the last resort.
  paths.push_back(platform::AppendPathComponent(bundle.bundlePath(), table + ".strings"));
  for (const std::string& path : paths) {
    std::string bytes, why;
    const platform::FileReadStatus status = platform::ReadFileContents(path, kMaxTableBytes, bytes, &why);
    // A missing file is the normal case and passes silently. A file that cannot be read or is
    // refused is logged, and the search goes on.
    if (status == platform::FileReadStatus::Missing) continue;
    if (status == platform::FileReadStatus::Ok) {
      if (auto parsed = fromData(bytes, &why)) return *parsed;
    }
    platform::Log("widgetkit: the string table " + path + " is not used: " + why);
  }
  return StringTable();
}

std::optional<std::string> StringTable::lookup(const std::string& key) const {
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

// The key itself stands in for a missing entry, whereas an entry with an empty value is returned
// as empty.
std::string StringTable::localizedString(const std::string& key) const { return lookup(key).value_or(key); }

}  // namespace platform::widgetkit
