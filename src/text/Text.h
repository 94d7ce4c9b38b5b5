// The command's handling of names as Unicode text: NFC, display width, and
// showing a name on a terminal so that it can neither drive the terminal nor
// upset the columns. Every text here is UTF-8 that may be ill-formed (a name
// on a Linux disk is any bytes): an ill-formed byte is never dropped,
// replaced or merged with its neighbours; it counts and shows as what it is.
//
// The Unicode data is generated (TextData.cpp, by
// tools/unicode/gen_text_tables.py, from the same UCD files as the engine's
// tables). Covered by tests/text/TextTest.cpp, which also runs
// NormalizationTest.txt and checks every code point against the UCD files.
#pragma once

#include <string>
#include <string_view>

namespace lexishift::text {

extern const char UcdVersion[];  // "15.0.0", as regex/LexRegexUnicode.h's

// Whether every byte of utf8 is part of a well-formed UTF-8 character (no
// surrogate, nothing above U+10FFFF, no overlong form).
bool IsWellFormedUtf8(std::string_view utf8) noexcept;

// ---- normalization

// The NFC form of utf8 (canonical decomposition, canonical ordering of
// combining marks, canonical composition; Hangul by the algorithm): "e"
// U+0301 -> U+00E9, U+212B ANGSTROM SIGN -> U+00C5. An ill-formed byte
// sequence is copied as it is and splits the text there: nothing is
// reordered or composed across it ("e" FF U+0301 stays as it is). Text
// already in NFC comes back byte for byte.
std::string ToNfc(std::string_view utf8);

// ToNfc(utf8) == utf8, mostly without building it: ASCII, and text whose
// every character has NFC_Quick_Check Yes with combining marks in order,
// answer at once and allocate nothing; only a character that may compose
// with the one before (NFC_Quick_Check Maybe, as U+0301 after "x") makes
// it normalize and compare.
bool IsNfc(std::string_view utf8);

// ---- display width

// The columns a terminal gives c: 0 for controls (C0, DEL, C1), combining
// marks (Mn, Me), default ignorables (U+200B..U+200F, U+2060..U+206F,
// U+FE0F, soft hyphen...) and Hangul vowel and final jamo (they join the
// initial before them); 2 for East Asian Wide and Fullwidth characters
// (CJK, kana, Hangul syllables, fullwidth forms, emoji of emoji
// presentation); 1 for everything else, East Asian Ambiguous ones
// included. A regional indicator is 1, so a flag of two takes 2 columns.
int DisplayWidth(char32_t c) noexcept;

// The sum over the characters of utf8; a maximal ill-formed sequence counts
// 1 (a terminal shows one U+FFFD for it). Meant for escaped text: the width
// of an unescaped control character is 0 here but not on a terminal.
int DisplayWidth(std::string_view utf8) noexcept;

// ---- terminal

// name as it may go to a terminal, every character that could move the
// cursor, change the terminal's state or reorder the line shown escaped:
//   \n \t \r        line feed, tab, carriage return
//   \xNN            another C0 control or DEL (\x1b, \x7f), or a byte that
//                   is not part of a well-formed character (\xff, \xc3 of a
//                   truncated U+00E9); lowercase hex, always two digits
//   \u{NN}          a C1 control (\u{85}), a bidi control (U+061C,
//                   U+200E, U+200F, U+202A..U+202E, U+2066..U+2069:
//                   \u{202e}), the line and paragraph separators (U+2028,
//                   U+2029); lowercase hex without leading zeros
//   \\              a backslash, but only where a single one would read
//                   as the start of one of the above: before n, t, r, x,
//                   u, a backslash or an escaped character ("a\nb" ->
//                   "a\\nb", "C:\dir" stays "C:\dir")
// Everything else is copied, so a name that needs none of this comes back
// unchanged, and the shown text reads back to exactly one name.
std::string EscapeForTerminal(std::string_view name);

// shown (escaped text) cut to at most width columns: unchanged if it fits,
// else the longest start that fits in width - 1 columns followed by "…"
// (U+2026, one column). The cut falls between characters, never inside an
// escape (\x1b, \u{202e}) and never between a character and the zero-width
// ones after it (combining marks stay on their base). Empty for width < 1.
std::string FitToWidth(std::string_view shown, int width);

// shown followed by spaces up to width columns; shown alone when it is as
// wide already.
std::string PadToWidth(std::string_view shown, int width);

}  // namespace lexishift::text
