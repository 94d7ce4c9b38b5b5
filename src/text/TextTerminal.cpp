// Names shown on a terminal: the escapes (the forms are listed in Text.h),
// cutting to a width without splitting a character, an escape or a base
// from its marks, and padding. The non-ASCII characters to escape come from
// TextData.cpp. Covered by tests/text/TextTest.cpp (EscapeTest, FitTest).
#include "text/Text.h"

#include <cstdint>

#include "regex/LexRegexUnicode.h"
#include "text/TextTables.h"

namespace lexishift::text {
namespace {

constexpr char Hex[] = "0123456789abcdef";
constexpr std::string_view Ellipsis = "\u2026";  // one column

bool IsEscaped(char32_t c) noexcept {
    if (c < 0x80) return c < 0x20 || c == 0x7F;
    const auto rows = detail::EscapedRanges;
    const detail::TRange* range = detail::FirstEndingAtOrAfter(rows, c);
    return range != rows.data() + rows.size() && range->Lo <= c;
}

void AppendByte(std::string& out, unsigned char byte) {
    out += "\\x";
    out += Hex[byte >> 4];
    out += Hex[byte & 15];
}

void AppendEscape(std::string& out, char32_t c) {
    switch (c) {
    case U'\n': out += "\\n"; return;
    case U'\t': out += "\\t"; return;
    case U'\r': out += "\\r"; return;
    }
    if (c < 0x80) return AppendByte(out, static_cast<unsigned char>(c));
    char digits[8];
    int n = 0;
    for (char32_t rest = c; rest; rest >>= 4) digits[n++] = Hex[rest & 15];
    out += "\\u{";
    while (n) out += digits[--n];
    out += '}';
}

// Whether a backslash before p would, left single, read as the start of an
// escape: before n, t, r, x, u, another backslash, or what is shown escaped
// itself ("\" then LF must read back as a backslash and a line feed).
bool BackslashNeedsDoubling(const char* p, const char* end) noexcept {
    if (p == end) return false;
    switch (*p) {
    case 'n':
    case 't':
    case 'r':
    case 'x':
    case 'u':
    case '\\': return true;
    }
    char32_t c;
    int length = unicode::DecodeUtf8(p, end, c);
    return length < 0 || IsEscaped(c);
}

bool IsHexDigit(char c) noexcept { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The length of the escape at p ("\x1b", "\u{202e}", "\\", "\n"), 0 if
// none starts there.
std::size_t EscapeLength(const char* p, const char* end) noexcept {
    if (end - p < 2 || p[0] != '\\') return 0;
    switch (p[1]) {
    case 'n':
    case 't':
    case 'r':
    case '\\': return 2;
    case 'x': return end - p >= 4 && IsHexDigit(p[2]) && IsHexDigit(p[3]) ? 4 : 0;
    case 'u': {
        if (end - p < 5 || p[2] != '{') return 0;
        const char* q = p + 3;
        while (q != end && q - p < 3 + 6 && IsHexDigit(*q)) ++q;  // at most 10FFFF
        return q != end && *q == '}' && q > p + 3 ? static_cast<std::size_t>(q + 1 - p) : 0;
    }
    }
    return 0;
}

// What FitToWidth never splits: an escape, a character, or a maximal
// ill-formed sequence (one column, as DisplayWidth counts it).
struct TPiece {
    std::size_t Length;
    int Width;
};

TPiece NextPiece(const char* p, const char* end) noexcept {
    if (std::size_t length = EscapeLength(p, end)) return {length, static_cast<int>(length)};
    char32_t c;
    int length = unicode::DecodeUtf8(p, end, c);
    if (length < 0) return {static_cast<std::size_t>(-length), 1};
    return {static_cast<std::size_t>(length), DisplayWidth(c)};
}

}  // namespace

std::string EscapeForTerminal(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    const char* p = name.data();
    const char* end = p + name.size();
    while (p != end) {
        char32_t c;
        int length = unicode::DecodeUtf8(p, end, c);
        if (length < 0) {
            for (int k = 0; k < -length; ++k) AppendByte(out, static_cast<unsigned char>(p[k]));
            p -= length;
            continue;
        }
        if (IsEscaped(c))
            AppendEscape(out, c);
        else if (c == U'\\' && BackslashNeedsDoubling(p + 1, end))
            out += "\\\\";
        else
            out.append(p, static_cast<std::size_t>(length));
        p += length;
    }
    return out;
}

std::string FitToWidth(std::string_view shown, int width) {
    if (width < 1) return {};
    if (DisplayWidth(shown) <= width) return std::string(shown);
    const char* p = shown.data();
    const char* end = p + shown.size();
    int room = width - 1, used = 0;
    // Marks of width 0 go with the character before them; the first piece
    // that does not fit ends the text.
    while (p != end) {
        TPiece piece = NextPiece(p, end);
        if (piece.Width > room - used) break;
        used += piece.Width;
        p += piece.Length;
    }
    std::string out(shown.data(), p);
    out += Ellipsis;
    return out;
}

std::string PadToWidth(std::string_view shown, int width) {
    std::string out(shown);
    int have = DisplayWidth(shown);
    if (have < width) out.append(static_cast<std::size_t>(width - have), ' ');
    return out;
}

}  // namespace lexishift::text
