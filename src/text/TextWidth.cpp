// Display widths, and whether a text is UTF-8 at all: a lookup in the generated ranges of width 0 and 2
// (TextData.cpp), printable ASCII at once. Covered by tests/text/TextTest.cpp
// (WidthTest, and every code point against the UCD files).
#include "text/Text.h"

#include <climits>

#include "regex/LexRegexUnicode.h"
#include "text/TextTables.h"

namespace lexishift::text {

int DisplayWidth(char32_t c) noexcept {
    if (c < 0x7F) return c >= 0x20 ? 1 : 0;
    const auto rows = detail::WidthRanges;
    const detail::TValueRange* range = detail::FirstEndingAtOrAfter(rows, c);
    return range != rows.data() + rows.size() && range->Lo <= c ? static_cast<int>(range->Value) : 1;
}

int DisplayWidth(std::string_view utf8) noexcept {
    const char* p = utf8.data();
    const char* end = p + utf8.size();
    long long width = 0;
    while (p != end) {
        char32_t c;
        int length = unicode::DecodeUtf8(p, end, c);
        if (length < 0) {
            p -= length;
            ++width;
        } else {
            p += length;
            width += DisplayWidth(c);
        }
    }
    return width < INT_MAX ? static_cast<int>(width) : INT_MAX;
}

bool IsWellFormedUtf8(std::string_view utf8) noexcept {
    const char* p = utf8.data();
    const char* end = p + utf8.size();
    while (p != end) {
        char32_t c;
        int length = unicode::DecodeUtf8(p, end, c);
        if (length <= 0) return false;
        p += length;
    }
    return true;
}

}  // namespace lexishift::text
