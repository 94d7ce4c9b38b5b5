// --case: lower, upper or title case for a new name, applied after the
// rules, to the whole name, its stem or its extension ("lower:ext").
//
// The extension is what follows the last "." that is not the first
// character (".bashrc" has none, "a.tar.gz" has "gz"); the stem is the rest.
// In the Utf8 mode the conversion is by Unicode character, the simple
// lower and upper case mappings of UnicodeData.txt (worked out from the
// engine's case folding tables, regex/LexRegexUnicode.h: "ǆ" becomes "Ǆ",
// "ß" stays "ß", "ſ" becomes "S"); in the byte mode the plug-in's code page
// case table (platform/CaseMap.h). Title case
// is the title case of Unicode (upper case, but "ǅ" for the digraph "ǆ"
// and Georgian letters as they are) for the first letter of every word and
// lower case for the others; a word starts after a character that is not a letter, digit or
// apostrophe ("o'neil's 2nd-file" -> "O'neil's 2nd-File").
// Covered by tests/cli/CliTest.cpp (CaseConversion; CaseConvertTest checks
// every code point against UnicodeData.txt).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lexishift::cli {

struct TCaseChange {
    enum class TTo { Lower, Upper, Title } To = TTo::Lower;
    enum class TPart { Name, Stem, Extension } Part = TPart::Name;
};

// "lower", "upper:stem", "title:ext"...; nullopt for anything else.
std::optional<TCaseChange> ParseCaseChange(std::string_view text);

// `name` with the change made; text that is not UTF-8 (in the Utf8 mode)
// is kept as it is.
std::string ChangeCase(const std::string& name, const TCaseChange& change, bool utf8);

}  // namespace lexishift::cli
