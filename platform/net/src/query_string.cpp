// The query text of a parameter dictionary, as servers of the platform's
// HTTP clients expect it: sorted pairs, bracketed fields for nested values,
// percent-escaped UTF-8.
#include <platform/net/http_client.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <unicode/unistr.h>

namespace platform {
namespace {

// The text as UTF-16 code units, the order in which the platform compares
// texts. Ill-formed UTF-8 counts as U+FFFD.
std::u16string UTF16Units(std::string_view text) {
  const icu::UnicodeString units =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  return std::u16string(units.getBuffer(), static_cast<std::size_t>(units.length()));
}

// Sorts items by the text of a value they hold. Items whose texts are equal
// (the number 1 and the text "1") keep their own order.
template <class T, class TextOf>
std::vector<const T*> SortedByText(const std::vector<const T*>& items, TextOf textOf) {
  std::vector<std::pair<std::u16string, const T*>> keyed;
  keyed.reserve(items.size());
  for (const T* item : items) keyed.emplace_back(UTF16Units(textOf(*item)), item);
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<const T*> sorted;
  sorted.reserve(keyed.size());
  for (const auto& entry : keyed) sorted.push_back(entry.second);
  return sorted;
}

std::vector<const Dictionary::Entry*> SortedEntries(const Dictionary& dictionary) {
  std::vector<const Dictionary::Entry*> entries;
  for (const auto& entry : dictionary) entries.push_back(&entry);
  return SortedByText(entries, [](const Dictionary::Entry& e) { return e.first.description(); });
}

void AppendPairs(const std::string& field, const Value& value, std::vector<std::string>& pairs) {
  if (const Dictionary* dictionary = value.asDictionary()) {
    for (const Dictionary::Entry* entry : SortedEntries(*dictionary)) {
      AppendPairs(field + "[" + entry->first.description() + "]", entry->second, pairs);
    }
  } else if (const Array* array = value.asArray()) {
    for (const Value& element : *array) AppendPairs(field + "[]", element, pairs);
  } else if (const Set* set = value.asSet()) {
    std::vector<const Value*> elements;
    for (const Value& element : *set) elements.push_back(&element);
    for (const Value* element : SortedByText(elements, [](const Value& v) { return v.description(); })) {
      AppendPairs(field + "[]", *element, pairs);
    }
  } else if (value.isNull() || value.isNothing()) {
    // A flag without a value: the server sees the field alone.
    pairs.push_back(PercentEscapedQueryText(field));
  } else {
    pairs.push_back(PercentEscapedQueryText(field) + "=" + PercentEscapedQueryText(value.description()));
  }
}

bool KeepsUnescaped(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~' || c == '/' || c == '?';
}

}  // namespace

std::string PercentEscapedQueryText(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  escaped.reserve(text.size());
  // Byte by byte: every byte of a multi-byte character is outside the kept
  // set, so a character is always escaped whole.
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (KeepsUnescaped(c)) {
      escaped.push_back(ch);
    } else {
      escaped.push_back('%');
      escaped.push_back(kHex[c >> 4]);
      escaped.push_back(kHex[c & 0x0F]);
    }
  }
  return escaped;
}

std::string QueryStringFromParameters(const Dictionary& parameters) {
  std::vector<std::string> pairs;
  for (const Dictionary::Entry* entry : SortedEntries(parameters)) {
    AppendPairs(entry->first.description(), entry->second, pairs);
  }
  std::string query;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (i > 0) query.push_back('&');
    query += pairs[i];
  }
  return query;
}

}  // namespace platform
