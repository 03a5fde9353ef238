// The string tables of a bundle (Localizable.strings): texts looked up by key
// for the user's languages.
//
// A table file is a property list dictionary of texts (XML or binary), or the
// text form: `"key" = "value";` entries with /* */ and // comments, quoted or
// plain words, the escapes \" \\ \n \t \r \0 and \Uxxxx, in UTF-8 or in UTF-16
// with a byte-order mark. A later entry for a key replaces an earlier one.
//
// A bundle's table is looked up in <language>.lproj/ folders: the first of
// the user's preferred languages that the bundle has (the whole tag, then its
// language alone: "pt-BR", then "pt"), else the bundle's development region
// (CFBundleDevelopmentRegion), else "Base", else the bundle folder itself.
//
//   auto table = platform::widgetkit::StringTable::localizable(platform::Bundle::main(),
//                                                              platform::Device::current().preferredLanguages());
//   table.localizedString("00:00:00");   // the entry, or the key itself
//
// Threads: an immutable value once read; any thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <platform/foundation/bundle.h>

#include <platform/widgetkit/export.h>

namespace platform::widgetkit {

class PLATFORM_WIDGETKIT_EXPORT StringTable {
 public:
  StringTable() = default;
  explicit StringTable(std::map<std::string, std::string> entries) : entries_(std::move(entries)) {}

  // The table that the bytes of a table file hold, or nothing (with the
  // reason) when they are not one. Never throws.
  static std::optional<StringTable> fromData(std::string_view bytes, std::string* error = nullptr);
  // The table named `table` ("Localizable") of the bundle for the languages;
  // an empty table when the bundle has none or it cannot be read (which is
  // logged).
  static StringTable localizable(const platform::Bundle& bundle, const std::vector<std::string>& preferredLanguages,
                                 const std::string& table = "Localizable");

  std::optional<std::string> lookup(const std::string& key) const;
  // The entry for the key, or the key itself.
  std::string localizedString(const std::string& key) const;
  std::size_t size() const { return entries_.size(); }

 private:
  std::map<std::string, std::string> entries_;
};

}  // namespace platform::widgetkit
