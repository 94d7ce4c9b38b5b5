// --case for new names; see CaseConvert.h.
#include "cli/CaseConvert.h"

#include <utility>

#include "platform/CaseMap.h"
#include "regex/LexRegexUnicode.h"

namespace lexishift::cli {

namespace {

// Where the rules below differ from the simple case mappings of
// UnicodeData.txt: letters that are small (or capital) already although
// they fold to another letter (final sigma, the Greek symbol forms, the
// Cyrillic historic forms, long s; the Ohm, Kelvin and Angstrom signs), and
// the Turkish dotted and dotless i, which fold to nothing.
constexpr std::pair<char32_t, char32_t> LowerExceptions[] = {
    {0xB5, 0xB5},     {0x130, 0x69},    {0x17F, 0x17F},   {0x345, 0x345},   {0x3C2, 0x3C2},   {0x3D0, 0x3D0},
    {0x3D1, 0x3D1},   {0x3D5, 0x3D5},   {0x3D6, 0x3D6},   {0x3F0, 0x3F0},   {0x3F1, 0x3F1},   {0x3F5, 0x3F5},
    {0x1C80, 0x1C80}, {0x1C81, 0x1C81}, {0x1C82, 0x1C82}, {0x1C83, 0x1C83}, {0x1C84, 0x1C84}, {0x1C85, 0x1C85},
    {0x1C86, 0x1C86}, {0x1C87, 0x1C87}, {0x1C88, 0x1C88}, {0x1E9B, 0x1E9B}, {0x1FBE, 0x1FBE},
};
constexpr std::pair<char32_t, char32_t> UpperExceptions[] = {
    {0x131, 0x49},    {0x3F4, 0x3F4},   {0x1C88, 0xA64A}, {0x2126, 0x2126},
    {0x212A, 0x212A}, {0x212B, 0x212B}, {0xA64A, 0xA64A}, {0xA64B, 0xA64A},
};

template <std::size_t N>
bool Exception(const std::pair<char32_t, char32_t> (&table)[N], char32_t c, char32_t& out) {
    for (const auto& [from, to] : table)
        if (from == c) {
            out = to;
            return true;
        }
    return false;
}

// The simple folding, but for the exceptions; Cherokee folds to its
// capitals (U+13A0-13F5), so its small letters are the other member of the
// orbit.
char32_t Lower(char32_t c) {
    char32_t e = 0;
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
    if (Exception(LowerExceptions, c, e)) return e;
    const char32_t f = unicode::SimpleFold(c);
    if (f >= 0x13A0 && f <= 0x13F5) {
        char32_t v[unicode::MaxCaseVariants];
        const int n = unicode::CaseVariants(c, v);
        for (int i = 0; i < n; ++i)
            if (v[i] != f) return v[i];
    }
    return f;
}

// The capital of c's case orbit: the lowest member other than the folding,
// leaving out U+0345 (a combining mark) and U+00B5 (the micro sign), which
// share orbits with Greek letters; for Cherokee the folding itself; "ß"
// stays (U+1E9E is no simple mapping of it).
char32_t Upper(char32_t c) {
    char32_t e = 0;
    if (c < 0x80) return c >= 'a' && c <= 'z' ? c - 32 : c;
    if (Exception(UpperExceptions, c, e)) return e;
    const char32_t f = unicode::SimpleFold(c);
    if (f >= 0x13A0 && f <= 0x13F5) return f;
    if (c == 0xDF) return c;
    char32_t v[unicode::MaxCaseVariants];
    const int n = unicode::CaseVariants(c, v);
    char32_t best = c;
    bool found = false;
    for (int i = 0; i < n; ++i) {
        if (v[i] == f || v[i] == 0x345 || v[i] == 0xB5) continue;
        if (!found || v[i] < best) best = v[i];
        found = true;
    }
    return found ? best : c;
}

// Title case is upper case, but for the digraphs (DŽ, Dž, dž -> Dž) and
// Georgian, whose letters keep their form at the start of a word.
char32_t Title(char32_t c) {
    if ((c >= 0x1C4 && c <= 0x1CC) || (c >= 0x1F1 && c <= 0x1F3)) {
        const char32_t first = c <= 0x1CC ? 0x1C4 + (c - 0x1C4) / 3 * 3 : 0x1F1;
        return first + 1;
    }
    if ((c >= 0x10D0 && c <= 0x10FA) || (c >= 0x10FD && c <= 0x10FF)) return c;
    return Upper(c);
}

bool IsWordPart(char32_t c) {
    if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '\'';
    return c == 0x2019 || unicode::IsWordChar(c);
}

std::string ConvertUtf8(std::string_view text, TCaseChange::TTo to) {
    std::string out;
    bool wordStart = true;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        char32_t c = 0;
        const int n = unicode::DecodeUtf8(p, end, c);
        if (n <= 0) {  // a stray byte stays, and ends a word
            out.append(p, std::size_t(-n));
            p += -n;
            wordStart = true;
            continue;
        }
        const bool letter = IsWordPart(c);
        char32_t m = c;
        if (to == TCaseChange::TTo::Lower)
            m = Lower(c);
        else if (to == TCaseChange::TTo::Upper)
            m = Upper(c);
        else
            m = wordStart ? Title(c) : Lower(c);
        wordStart = !letter;
        char buf[unicode::MaxUtf8Length];
        const int len = unicode::EncodeUtf8(m, buf);
        if (len > 0)
            out.append(buf, std::size_t(len));
        else
            out.append(p, std::size_t(n));
        p += n;
    }
    return out;
}

std::string ConvertBytes(std::string_view text, TCaseChange::TTo to) {
    std::string out;
    bool wordStart = true;
    for (char c : text) {
        const bool letter = platform::UpperChar(c) != platform::LowerChar(c) || (c >= '0' && c <= '9') || c == '\'';
        char m = to == TCaseChange::TTo::Upper                 ? platform::UpperChar(c)
                 : to == TCaseChange::TTo::Lower || !wordStart ? platform::LowerChar(c)
                 : letter                                      ? platform::UpperChar(c)
                                                               : c;
        wordStart = !letter;
        out += m;
    }
    return out;
}

}  // namespace

std::optional<TCaseChange> ParseCaseChange(std::string_view text) {
    TCaseChange change;
    const std::size_t colon = text.find(':');
    const std::string_view to = text.substr(0, colon);
    if (to == "lower")
        change.To = TCaseChange::TTo::Lower;
    else if (to == "upper")
        change.To = TCaseChange::TTo::Upper;
    else if (to == "title")
        change.To = TCaseChange::TTo::Title;
    else
        return std::nullopt;
    if (colon == std::string_view::npos) return change;
    const std::string_view part = text.substr(colon + 1);
    if (part == "name")
        change.Part = TCaseChange::TPart::Name;
    else if (part == "stem")
        change.Part = TCaseChange::TPart::Stem;
    else if (part == "ext")
        change.Part = TCaseChange::TPart::Extension;
    else
        return std::nullopt;
    return change;
}

std::string ChangeCase(const std::string& name, const TCaseChange& change, bool utf8) {
    std::size_t dot = name.rfind('.');
    if (dot == 0) dot = std::string::npos;
    std::size_t from = 0, to = name.size();
    if (change.Part == TCaseChange::TPart::Stem && dot != std::string::npos) to = dot;
    if (change.Part == TCaseChange::TPart::Extension) {
        if (dot == std::string::npos) return name;
        from = dot + 1;
    }
    const std::string_view part = std::string_view(name).substr(from, to - from);
    const std::string converted = utf8 ? ConvertUtf8(part, change.To) : ConvertBytes(part, change.To);
    return name.substr(0, from) + converted + name.substr(to);
}

}  // namespace lexishift::cli
