// The atom readers that walk pattern text character by character: character
// classes ([...]), escapes after a backslash outside a class, and literal
// runs with the white-space and comment rules of extended mode (modifier x).
// They emit through the compiler's emit operations, so they run unchanged in
// the size pass and the emit pass. In Utf8 mode (the *Utf8 readers and the
// Utf8 forms of the templates) a character is a code point of the UTF-8
// pattern, each reader checking the bytes it reads (CheckUtf8), and the
// class and property nodes are the code point sets of LexRegexUnicodeSet.h.
// Covered by tests/regex/AtomsTest.cpp and Utf8CompilerTest.cpp.
#include <algorithm>
#include <cstring>

#include "regex/LexRegex.h"
#include "regex/LexRegexUnicode.h"
#include "regex/LexRegexUnicodeSet.h"

namespace lexishift {

namespace {

// Modifier r: a class range a-ya / A-YA of code page 1251 stands for the whole
// alphabet, which also holds yo (B8 / A8) outside the contiguous block.
constexpr char CyrillicLowerList[33] = {
    '\xE0', '\xE1', '\xE2', '\xE3', '\xE4', '\xE5', '\xB8', '\xE6', '\xE7', '\xE8', '\xE9',
    '\xEA', '\xEB', '\xEC', '\xED', '\xEE', '\xEF', '\xF0', '\xF1', '\xF2', '\xF3', '\xF4',
    '\xF5', '\xF6', '\xF7', '\xF8', '\xF9', '\xFA', '\xFB', '\xFC', '\xFD', '\xFE', '\xFF'};
constexpr char CyrillicUpperList[33] = {
    '\xC0', '\xC1', '\xC2', '\xC3', '\xC4', '\xC5', '\xA8', '\xC6', '\xC7', '\xC8', '\xC9',
    '\xCA', '\xCB', '\xCC', '\xCD', '\xCE', '\xCF', '\xD0', '\xD1', '\xD2', '\xD3', '\xD4',
    '\xD5', '\xD6', '\xD7', '\xD8', '\xD9', '\xDA', '\xDB', '\xDC', '\xDD', '\xDE', '\xDF'};

constexpr TCharClass CyrillicLowerClass = MakeCharClass({CyrillicLowerList, 33});
constexpr TCharClass CyrillicUpperClass = MakeCharClass({CyrillicUpperList, 33});

// MetaCharacters and the NUL, as a lookup table.
constexpr auto EndsLiteralRun = [] {
    struct {
        bool At[256] = {};
    } table;
    table.At[0] = true;
    for (const char c : MetaCharacters) table.At[static_cast<std::uint8_t>(c)] = true;
    return table;
}();

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The first members of a set in ascending order, at most 4: fewer than 4
// means the set has no more.
int SmallMembers(const std::uint8_t* set, std::uint8_t (&first)[4]) {
    int n = 0;
    SetForEach(set, [&](std::uint8_t c) {
        first[n++] = c;
        return n < 4;
    });
    return n;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

int SpanNonMeta(const char* text) {
    const char* p = text;
    while (!EndsLiteralRun.At[static_cast<std::uint8_t>(*p)]) ++p;
    return static_cast<int>(p - text);
}

// A class under construction: the characters added so far, before case
// folding, which FinishClass applies once per distinct character. Bit 0
// records an added NUL (\x00): it never becomes a member, but its other
// case would. The node's operand is written once, by FinishClass, when its
// final size is known.
struct TLexRegex::TClassSet {
    std::uint8_t Added[32] = {};
    bool CanRange = false;  // the last character added may start a range
    std::uint8_t RangeStart = 0;

    void Add(std::uint8_t c, bool rangeable) {
        SetAdd(Added, c);
        CanRange = rangeable;
        if (rangeable) RangeStart = c;
    }
    // Plain members: none of them starts a range. Adding nothing (an empty
    // range such as the rest of a-a) leaves CanRange as it was, so [a-a-c]
    // still reads a-c as a range.
    void AddRange(int from, int to) {
        if (from > to) return;
        SetAddRange(Added, from, to);
        CanRange = false;
    }
    // \d \s \w: the code page has no characters beyond the string's, so
    // the property (of the Utf8 form) adds nothing here.
    void AddClass(const TCharClass& chars, std::uint8_t /*property*/) {
        if (chars.Empty) return;
        SetUnion(Added, chars.Members);
        if (chars.HasNul) SetAdd(Added, 0);
        CanRange = false;
    }
};

// The Utf8 form of TClassSet: members are code points. The ASCII ones go
// to a bit set, as in Ansi mode, and are folded there; the code point set
// builder takes the rest and the properties of \d \s \w (whose strings
// give the ASCII members), and folds and widens them (FinishClassUtf8). A
// class of ASCII members only, the usual one, never builds (the builder
// for every class cost a Utf8 rule application about 1,000 instructions of
// the existing corpus, callgrind).
struct TLexRegex::TClassSetUtf8 {
    std::uint8_t Ascii[32] = {};  // a 256-bit set of the members below 128
    TUnicodeSetBuilder Beyond;
    bool CanRange = false;
    char32_t RangeStart = 0;

    void Add(char32_t c, bool rangeable) {
        if (c < 0x80)
            SetAdd(Ascii, static_cast<std::uint8_t>(c));
        else
            Beyond.Add(c);
        CanRange = rangeable;
        if (rangeable) RangeStart = c;
    }
    void AddRange(char32_t from, char32_t to) {  // as TClassSet's: nothing for from > to
        if (from > to) return;
        if (from < 0x80) SetAddRange(Ascii, static_cast<int>(from), static_cast<int>(std::min(to, char32_t{0x7F})));
        if (to >= 0x80) Beyond.AddRange(std::max(from, char32_t{0x80}), to);
        CanRange = false;
    }
    // A string's bytes from 128 on would be code-page characters, which a
    // UTF-8 pattern cannot name: only its ASCII part counts.
    void AddClass(const TCharClass& chars, std::uint8_t property) {
        for (int i = 0; i < UnicodeSetAsciiBytes; ++i) Ascii[i] |= chars.Members[i];
        Beyond.AddProperty(property);
        CanRange = false;
    }
};

// The class operand of `members` (never the NUL), as SmallMembers found
// them: `count` of them, 4 standing for any number above 3, the first ones
// in `first`. Up to 3 members make an ANYOF3/ANYBUT3 operand, the members
// ascending and padded with the largest (with none, 00 00 00); more make an
// ANYOFSET with the 32-byte set, complemented for [^...].
inline void TLexRegex::EmitClassOperand(std::uint8_t* node, const std::uint8_t* members, const std::uint8_t* first,
                                 int count, bool negated) {
    const bool small = count <= SmallSetMembers;
    if (CountOnly(small ? SmallSetMembers : CharSetBytes)) return;
    std::uint8_t* out = FParse.EmitPos;
    if (small) {
        const std::uint8_t high = count > 0 ? first[count - 1] : 0;
        for (int i = 0; i < SmallSetMembers; ++i) out[i] = i < count ? first[i] : high;
        FParse.EmitPos = out + SmallSetMembers;
        return;
    }
    *node = static_cast<std::uint8_t>(Op::ANYOFSET);
    if (negated) {
        for (int i = 0; i < CharSetBytes; ++i) out[i] = static_cast<std::uint8_t>(~members[i]);
    } else {
        std::memcpy(out, members, CharSetBytes);
    }
    FParse.EmitPos = out + CharSetBytes;
}

// With case folding each character added brings its other case too.
void TLexRegex::FinishClass(std::uint8_t* node, const TClassSet& set, bool fold, bool negated) {
    std::uint8_t members[32];
    std::memcpy(members, set.Added, sizeof members);
    members[0] &= 0xFE;  // the NUL
    std::uint8_t first[4];
    // Folding only adds members: with more than 3 the size pass knows enough.
    if (fold && !(Sizing() && SmallMembers(members, first) > 3)) {
        if (AsciiCaseIsPlain()) {  // FCaseTable is FlipCharCaseTable()
            // A-Z and a-z trade places 32 apart within the members 64..127,
            // and the rest of ASCII has no other case: one mask and shift
            // (member by member, a fresh rule application took 131
            // instructions more, 7 %: bench/callgrind.sh).
            constexpr std::uint64_t Upper = 0x07FFFFFEull;  // 'A'..'Z' as bits of the word 64..127
            const std::uint64_t word = Load64(set.Added + 8);
            Store64(members + 8, Load64(members + 8) | (word & Upper) << 32 | (word >> 32 & Upper));
            SetForEach(set.Added + 16, [&](std::uint8_t c) {  // 128..255 member by member
                SetAdd(members, static_cast<std::uint8_t>(FCaseTable[128 + c]));
                return true;
            }, 2);
        } else {
            SetForEach(set.Added, [&](std::uint8_t c) {
                SetAdd(members, static_cast<std::uint8_t>(FCaseTable[c]));
                return true;
            });
        }
        members[0] &= 0xFE;
    }
    const int count = SmallMembers(members, first);
    EmitClassOperand(node, members, first, count, negated);
}

// Entered just after '['; leaves ParsePos after the closing ']'. The Utf8
// form reads code points, and leaves the rest of the rules as they are.
template <bool Utf8>
std::uint8_t* TLexRegex::ParseClass(int& flags) {
    flags = 0;
    const bool negated = *FParse.ParsePos == '^';
    if (negated) ++FParse.ParsePos;
    std::conditional_t<Utf8, TClassSetUtf8, TClassSet> set;
    const bool fold = (FCompileModifiers & ModI) != 0;
    const bool cyrillic = (FCompileModifiers & ModR) != 0;
    std::uint8_t* node = AppendNode(negated ? Op::ANYBUT3 : Op::ANYOF3);

    if (*FParse.ParsePos == ']') {  // []a] holds ']' and 'a'
        set.Add(']', true);
        ++FParse.ParsePos;
    }
    while (*FParse.ParsePos != ']' && *FParse.ParsePos != '\0') {
        const char c = *FParse.ParsePos;
        if (c == '-' && FParse.ParsePos[1] != '\0' && FParse.ParsePos[1] != ']' && set.CanRange) {
            ++FParse.ParsePos;
            // [a-\d]: the '-' is a member and the class escape is read next round.
            if (FParse.ParsePos[0] == '\\' && FParse.ParsePos[1] != '\0' &&
                std::strchr("dDsSwW", FParse.ParsePos[1]) != nullptr) {
                set.Add('-', false);
                continue;
            }
            const char* endChar = FParse.ParsePos;
            int end = ReadClassChar<Utf8>();
            if (end < 0) return nullptr;
            if (end == '\\') {
                ++FParse.ParsePos;
                if (*FParse.ParsePos == '\0') {  // [a-\ : the pattern ends inside the range
                    RaiseError(ErrClassTrailingBackslash);
                    return nullptr;
                }
                end = UnescapeChar<Utf8>();
                if (end < 0) return nullptr;
            }
            const int start = static_cast<int>(set.RangeStart);
            if constexpr (Utf8) {
                // The builder widens Cyrillic ranges itself; the reversed
                // range a-YA (U+0430-U+042F) is its "every Cyrillic letter".
                const bool wrap = cyrillic && TUnicodeSetBuilder::IsCyrillicWrap(start, end);
                if (end < start && !wrap) {
                    if (*endChar != '\\') FParse.ParsePos = endChar;  // [é-è]: at the è, not its last byte
                    RaiseError(ErrInvalidRange);
                    return nullptr;
                }
                // The whole range, so that the builder sees a-ya as covered
                // (for r); a-a adds nothing, as in Ansi mode.
                if (wrap) {
                    set.Beyond.AddRange(start, end);
                    set.CanRange = false;
                } else if (end > start) {
                    set.AddRange(start, end);
                }
            } else if (cyrillic && start == 0xE0 && end == 0xFF) {
                set.AddClass(CyrillicLowerClass, 0);
            } else if (cyrillic && start == 0xC0 && end == 0xDF) {
                set.AddClass(CyrillicUpperClass, 0);
            } else if (cyrillic && start == 0xE0 && end == 0xDF) {
                set.AddClass(CyrillicLowerClass, 0);
                set.AddClass(CyrillicUpperClass, 0);
            } else {
                if (end < start) {
                    RaiseError(ErrInvalidRange);
                    return nullptr;
                }
                set.AddRange(start + 1, end);  // the start is a member already
            }
            ++FParse.ParsePos;
        } else if (c == '\\') {
            ++FParse.ParsePos;
            switch (*FParse.ParsePos) {
            case '\0': RaiseError(ErrClassTrailingBackslash); return nullptr;
            case 'd': set.AddClass(DigitClass, UnicodeSetDigit); break;
            case 's': set.AddClass(SpaceClass, UnicodeSetSpace); break;
            case 'w': set.AddClass(WordClass, UnicodeSetWord); break;
            default: {  // \D, \S, \W in a class are the letters themselves
                const int value = UnescapeChar<Utf8>();
                if (value < 0) return nullptr;
                set.Add(value, true);
                break;
            }
            }
            ++FParse.ParsePos;
        } else {
            const int member = ReadClassChar<Utf8>();
            if (member < 0) return nullptr;
            set.Add(member, true);
            ++FParse.ParsePos;
        }
    }
    if constexpr (Utf8) {
        if (!FinishClassUtf8(node, set, fold, cyrillic, negated)) return nullptr;
    } else {
        FinishClass(node, set, fold, negated);
    }
    if (*FParse.ParsePos != ']') {
        RaiseError(ErrUnmatchedBracket);
        return nullptr;
    }
    ++FParse.ParsePos;
    flags = FlagHasWidth | FlagSimple;
    return node;
}

template std::uint8_t* TLexRegex::ParseClass<false>(int& flags);
template std::uint8_t* TLexRegex::ParseClass<true>(int& flags);

// The character at ParsePos, as a member, a range end or an escaped
// character; leaves ParsePos on its last byte. Ansi: the byte. Utf8: the
// code point, or 130 at an ill-formed sequence.
template <bool Utf8>
int TLexRegex::ReadClassChar() {
    const auto lead = static_cast<std::uint8_t>(*FParse.ParsePos);
    if (!Utf8 || lead < 0x80) return lead;
    char32_t c = 0;
    // The NUL that ends the pattern is no continuation byte: the decoder
    // stops there.
    const int length = unicode::DecodeUtf8(FParse.ParsePos, FParse.ParsePos + unicode::MaxUtf8Length, c);
    if (length <= 0) {
        RaiseError(ErrInvalidUtf8);
        return -1;
    }
    FParse.ParsePos += length - 1;
    return static_cast<int>(c);
}

// The set collected, as a node: ANYOFU (ANYBUTU for [^...]) of code points;
// but a class that stays ASCII-only after folding and is not negated keeps
// the Ansi node (ANYOF3 or ANYOFSET over its ASCII members), which is exact
// on UTF-8 text: it never takes a byte from 128 on.
bool TLexRegex::FinishClassUtf8(std::uint8_t* node, TClassSetUtf8& set, bool fold, bool widen, bool negated) {
    std::uint8_t* ascii = set.Ascii;
    ascii[0] &= 0xFE;  // the NUL is no member
    TUnicodeSetBuilder& beyond = set.Beyond;
    if (fold) {
        // A-Z and a-z trade places 32 apart within the members 64..127, as
        // in FinishClass; the orbits of k and s leave ASCII (U+212A KELVIN
        // SIGN, U+017F LATIN SMALL LETTER LONG S).
        constexpr std::uint64_t Upper = 0x07FFFFFEull;
        const std::uint64_t word = Load64(ascii + 8);
        Store64(ascii + 8, word | (word & Upper) << 32 | (word >> 32 & Upper));
    }
    if (beyond.AsciiOnly()) {  // nothing beyond ASCII but what the orbits of k and s add
        const bool k = fold && SetHas(ascii, 'k'), s = fold && SetHas(ascii, 's');
        if (!negated && !k && !s) {
            std::uint8_t first[4];
            EmitClassOperand(node, ascii, first, SmallMembers(ascii, first), false);
        } else {
            // Written here, not by the builder (450 instructions for [a-z0-9] under i, callgrind).
            const char32_t both[] = {0x017F, 0x212A};
            EmitSmallSet(node, negated ? Op::ANYBUTU : Op::ANYOFU, ascii, both + (s ? 0 : 1), int{s} + int{k});
        }
        return true;
    }
    if (fold) {
        if (SetHas(ascii, 'k')) beyond.Add(0x212A);  // KELVIN SIGN
        if (SetHas(ascii, 's')) beyond.Add(0x017F);  // LATIN SMALL LETTER LONG S
    }
    if (widen) beyond.WidenCyrillic();
    if (fold) beyond.FoldCase();
    return EmitUnicodeSetNode(node, negated ? Op::ANYBUTU : Op::ANYOFU, beyond, ascii);
}

// Makes node (just appended, the operand still to come) an op node of the
// set with the ASCII members `ascii` (16 bytes) besides the set's own. A
// set of more ranges than the operand can count is a program too big
// (101). False after an error.
bool TLexRegex::EmitUnicodeSetNode(std::uint8_t* node, Op op, const TUnicodeSetBuilder& set,
                                   const std::uint8_t* ascii) {
    if (set.RangeCount() > UnicodeSetMaxRanges) {
        RaiseError(ErrRegexpTooBig);
        return false;
    }
    const int size = set.OperandSize();
    if (CountOnly(size)) return true;
    *node = static_cast<std::uint8_t>(op);
    set.Write(FParse.EmitPos);
    for (int i = 0; i < UnicodeSetAsciiBytes; ++i) FParse.EmitPos[i] |= ascii[i];
    FParse.EmitPos[0] &= 0xFE;  // the NUL is no member
    FParse.EmitPos += size;
    return true;
}

// Entered just after '\'; leaves ParsePos after the escape.
std::uint8_t* TLexRegex::ParseEscape(int& flags) {
    flags = FlagHasWidth | FlagSimple;
    const bool ci = (FCompileModifiers & ModI) != 0;
    std::uint8_t* node;
    char c = *FParse.ParsePos;
    int value;  // of an escape that UnescapeChar turns into another code
    switch (c) {
    case '\0':
        flags = 0;
        RaiseError(ErrTrailingBackslash);
        return nullptr;
    case 'd': node = AppendNode(Op::ANYDIGIT); break;
    case 'D': node = AppendNode(Op::NOTDIGIT); break;
    case 'w':
    case 'W':
    case 's':
    case 'S': {  // never case-folded; both sets have more than 3 members (a 32-byte set)
        static_assert(WordClass.Count > 3 && SpaceClass.Count > 3);
        const bool negated = c == 'W' || c == 'S';
        node = AppendNode(negated ? Op::ANYBUT3 : Op::ANYOF3);
        EmitClassOperand(node, (c == 'w' || c == 'W' ? WordClass : SpaceClass).Members, nullptr, 4, negated);
        break;
    }
    case 'b': flags = 0; node = AppendNode(Op::BOUND); break;
    case 'B': flags = 0; node = AppendNode(Op::NOTBOUND); break;
    case 'A': flags = 0; node = AppendNode(Op::BOL); break;
    case 'Z': flags = 0; node = AppendNode(Op::EOL); break;
    case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
        // One digit only: \12 is group 1, then the literal 2.
        node = AppendNode(ci ? Op::BACKREFCI : Op::BACKREF);
        AppendByte(static_cast<std::uint8_t>(c - '0'));
        break;
    case 't': case 'n': case 'r': case 'f': case 'a': case 'e': case 'x':  // UnescapeChar's codes
        value = UnescapeChar<false>();
        if (value < 0) {
            flags = 0;
            return nullptr;
        }
        c = static_cast<char>(value);
        [[fallthrough]];
    default:  // most escapes stand for their own character (\. \[ \-)
        // A value of 0 gives an empty literal: its terminator comes first.
        node = EmitLiteral(ci ? Op::EXACTLYCI : Op::EXACTLY, &c, 1);
        break;
    }
    ++FParse.ParsePos;
    return node;
}

// A literal node: the node, `length` characters of text and the 0 byte,
// after one room test (in the size pass the node is the sink). Always
// inlined: with the Utf8 readers as callers too, the inliner kept it out of
// line for some Ansi ones, by turns (up to 40 instructions per fresh rule
// application, bench/callgrind.sh).
[[gnu::always_inline]] inline std::uint8_t* TLexRegex::EmitLiteral(Op op, const char* text, int length) {
    const bool room = !CountOnly(NodeHeaderSize + length + 1);
    std::uint8_t* node = FParse.EmitPos;
    if (room) {
        *node = static_cast<std::uint8_t>(op);
        SetNextOffset(node, 0);
        std::uint8_t* out = node + NodeHeaderSize;
        // Most literals are a few characters: two copies of 2 or 4 bytes, from
        // the start and to the end, overlap to cover any length up to 8 (a
        // memcpy call cost 14 instructions per fresh rule application, a byte
        // loop 17: bench/callgrind.sh).
        if (length == 1) {
            out[0] = static_cast<std::uint8_t>(text[0]);
        } else if (length >= 4 && length <= 8) {
            std::memcpy(out, text, 4);
            std::memcpy(out + length - 4, text + length - 4, 4);
        } else if (length > 1 && length < 4) {
            std::memcpy(out, text, 2);
            std::memcpy(out + length - 2, text + length - 2, 2);
        } else if (length > 8) {
            std::memcpy(out, text, static_cast<std::size_t>(length));
        }
        out[length] = 0;
        FParse.EmitPos = out + length + 1;
    }
    return node;
}

// ParsePos on the character after '\'; leaves it on the last character read
// (of a multi-byte character in Utf8 mode: its last byte). Utf8: \xHH is
// U+00HH and \x{...} goes up to U+10FFFF; a code above, or a surrogate,
// raises 131 where the Ansi form raises 112 (on the digit that makes the
// code too big; on the '}' for a surrogate).
template <bool Utf8>
int TLexRegex::UnescapeChar() {
    switch (*FParse.ParsePos) {
    case 't': return 9;
    case 'n': return 10;
    case 'r': return 13;
    case 'f': return 12;
    case 'a': return 7;
    case 'e': return 27;
    case 'x': break;
    default: return ReadClassChar<Utf8>();  // \é in Utf8 mode: é
    }
    ++FParse.ParsePos;
    if (*FParse.ParsePos == '\0') {
        RaiseError(ErrNoHexCode);
        return -1;
    }
    int value = 0;
    if (*FParse.ParsePos == '{') {  // \x{41}, \x{0041}, \x{} (= 0)
        // One more digit would take the code past its maximum.
        constexpr int Full = (Utf8 ? static_cast<int>(unicode::MaxCodePoint) : 255) >> 4;
        for (;;) {
            ++FParse.ParsePos;
            if (*FParse.ParsePos == '\0') {
                RaiseError(ErrNoHexCode);
                return -1;
            }
            if (*FParse.ParsePos == '}') break;
            if (value > Full) {
                RaiseError(Utf8 ? ErrCodePointOutOfRange : ErrHexCodeTooBig);
                return -1;
            }
            const int digit = HexDigit(*FParse.ParsePos);
            if (digit < 0) {
                RaiseError(ErrBadHexDigit);
                return -1;
            }
            value = value * 16 + digit;
        }
        if (Utf8 && !unicode::IsScalarValue(static_cast<char32_t>(value))) {  // D800-DFFF
            RaiseError(ErrCodePointOutOfRange);
            return -1;
        }
        return value;
    }
    for (int i = 0; i < 2; ++i) {  // exactly two digits
        if (i == 1) {
            ++FParse.ParsePos;
            if (*FParse.ParsePos == '\0') {
                RaiseError(ErrNoHexCode);
                return -1;
            }
        }
        const int digit = HexDigit(*FParse.ParsePos);
        if (digit < 0) {
            RaiseError(ErrBadHexDigit);
            return -1;
        }
        value = value * 16 + digit;
    }
    return value;
}

// Modifier x, ParsePos where a literal run would start: a comment up to the
// line end (with the line breaks after it), or blanks, as a COMMENT node;
// null when neither starts there.
std::uint8_t* TLexRegex::ParseExtendedFiller() {
    if (*FParse.ParsePos == '#') {
        while (*FParse.ParsePos != '\0' && *FParse.ParsePos != '\r' && *FParse.ParsePos != '\n') ++FParse.ParsePos;
        while (*FParse.ParsePos == '\r' || *FParse.ParsePos == '\n') ++FParse.ParsePos;
        return AppendNode(Op::COMMENT);
    }
    if (IsBlank(*FParse.ParsePos)) {
        while (IsBlank(*FParse.ParsePos)) ++FParse.ParsePos;
        return AppendNode(Op::COMMENT);
    }
    return nullptr;
}

// ParsePos on the first character of the run.
std::uint8_t* TLexRegex::ParseLiteralRun(int& flags) {
    flags = 0;
    const bool extended = (FCompileModifiers & ModX) != 0;
    if (extended)
        if (std::uint8_t* filler = ParseExtendedFiller()) return filler;

    int length = SpanNonMeta(FParse.ParsePos);
    if (length == 0) {
        if (*FParse.ParsePos != '{') {
            RaiseError(ErrAtomInternalDisaster);
            return nullptr;
        }
        length = 1 + SpanNonMeta(FParse.ParsePos + 1);  // a '{' that starts no count is text
    }
    // abc* : the quantifier takes only the c, so the run stops before it.
    if (length > 1 && IsRepeatChar(FParse.ParsePos[length])) --length;
    flags = FlagHasWidth | (length == 1 ? FlagSimple : 0);

    const Op op = (FCompileModifiers & ModI) ? Op::EXACTLYCI : Op::EXACTLY;
    if (!extended) {  // the run as it stands
        std::uint8_t* node = EmitLiteral(op, FParse.ParsePos, length);
        FParse.ParsePos += length;
        return node;
    }
    std::uint8_t* node = AppendNode(op);
    while (length > 0 && *FParse.ParsePos != '#') {
        if (!IsBlank(*FParse.ParsePos)) AppendByte(static_cast<std::uint8_t>(*FParse.ParsePos));
        ++FParse.ParsePos;
        --length;
    }
    AppendByte(0);
    return node;
}


// ---------------------------------------------------------------- Utf8 mode

namespace {

// Modifier i in Utf8 mode: c's case orbit reaches beyond the ASCII letter
// pairs that EXACTLYCI folds (every cased non-ASCII character; k and s,
// whose orbits hold U+212A KELVIN SIGN and U+017F LONG S).
bool FoldsBeyondAscii(char32_t c) {
    if (c < 0x80) return (c | 0x20) == 'k' || (c | 0x20) == 's';
    char32_t variants[unicode::MaxCaseVariants];
    return unicode::CaseVariants(c, variants) > 1;
}

// The bytes of a Utf8 literal run: those that end it (the meta characters
// and the NUL), those at which the walk looks closer (every byte from 128
// on, a multi-byte character; under i k K s S), and the rest.
enum : std::uint8_t { RunPlain, RunEnds, RunLookCloser };
struct TRunBytes {
    std::uint8_t At[256] = {};
};
constexpr TRunBytes MakeRunBytes(bool ci) {
    TRunBytes table;
    for (int b = 0x80; b < 256; ++b) table.At[b] = RunLookCloser;
    if (ci)
        for (const char c : {'k', 'K', 's', 'S'}) table.At[static_cast<std::uint8_t>(c)] = RunLookCloser;
    for (int b = 0; b < 256; ++b)
        if (EndsLiteralRun.At[b]) table.At[b] = RunEnds;
    return table;
}
constexpr TRunBytes RunBytes = MakeRunBytes(false);
constexpr TRunBytes RunBytesCI = MakeRunBytes(true);

// The operands of the orbits of k and s: K k U+212A, S s U+017F.
struct TAsciiOrbit {
    std::uint8_t Bytes[UnicodeSetRangesOffset + UnicodeSetRangeBytes] = {};
};
constexpr TAsciiOrbit MakeAsciiOrbit(char lower, char32_t beyond) {
    TAsciiOrbit orbit;
    for (const char c : {lower, static_cast<char>(lower & ~0x20)})
        orbit.Bytes[static_cast<std::uint8_t>(c) >> 3] |= static_cast<std::uint8_t>(1u << (c & 7));
    orbit.Bytes[UnicodeSetCountOffset] = 1;
    for (int i = 0; i < 4; ++i) {
        orbit.Bytes[UnicodeSetRangesOffset + i] = static_cast<std::uint8_t>(beyond >> (8 * i));
        orbit.Bytes[UnicodeSetRangesOffset + 4 + i] = static_cast<std::uint8_t>(beyond >> (8 * i));
    }
    return orbit;
}
constexpr TAsciiOrbit KOrbit = MakeAsciiOrbit('k', 0x212A);
constexpr TAsciiOrbit SOrbit = MakeAsciiOrbit('s', 0x017F);

// The ASCII part of a string's set, the property flag and no ranges: the
// operand of \d \s \w (ANYOFU) and \D \S \W (ANYBUTU).
struct TPropertyOperand {
    std::uint8_t Bytes[UnicodeSetRangesOffset] = {};
};
constexpr TPropertyOperand MakePropertyOperand(const TCharClass& chars, std::uint8_t property) {
    TPropertyOperand operand;
    for (int i = 0; i < UnicodeSetAsciiBytes; ++i) operand.Bytes[i] = chars.Members[i];
    operand.Bytes[UnicodeSetFlagsOffset] = property;
    return operand;
}

}  // namespace

// Every byte of the pattern is read by some reader, and each checks what
// it reads: ill-formed UTF-8 raises 130 at the first byte of its sequence
// (a sequence cut short by the text's end, too: "\xC3)" at the C3).
bool TLexRegex::CheckUtf8(const char* from, const char* to) {
    for (const char* p = from; p < to;) {
        if (static_cast<std::uint8_t>(*p) < 0x80) {
            ++p;
            continue;
        }
        char32_t c;
        const int length = unicode::DecodeUtf8(p, to, c);
        if (length <= 0) {
            FParse.ParsePos = p;
            RaiseError(ErrInvalidUtf8);
            return false;
        }
        p += length;
    }
    return true;
}

// A node that takes one character of c's case orbit (modifier i): an
// ANYOFU node of its members, written here (the builder cost 80
// instructions a character more, callgrind): the ASCII ones as bits, the
// others in ascending order, neighbours merged into one range.
std::uint8_t* TLexRegex::EmitCaseOrbit(char32_t c) {
    std::uint8_t* node = AppendNode(Op::ANYOFU);
    if (c < 0x80) {
        // k or s, the usual ones: a copy of the operand (the orbit's lookup
        // and sort cost about 100 instructions; writing it with EmitSmallSet
        // instead of the copy, 5 per fresh Utf8 rule application,
        // bench/callgrind.sh).
        const TAsciiOrbit& orbit = (c | 0x20) == 'k' ? KOrbit : SOrbit;
        if (!CountOnly(sizeof orbit.Bytes)) {
            std::memcpy(FParse.EmitPos, orbit.Bytes, sizeof orbit.Bytes);
            FParse.EmitPos += sizeof orbit.Bytes;
        }
        return node;
    }
    char32_t members[unicode::MaxCaseVariants];
    const int n = unicode::CaseVariants(c, members);
    std::sort(members, members + n);
    std::uint8_t ascii[UnicodeSetAsciiBytes] = {};
    int beyond = 0;  // the members from the first one beyond ASCII on
    while (beyond < n && members[beyond] < 0x80) SetAdd(ascii, static_cast<std::uint8_t>(members[beyond++]));
    EmitSmallSet(node, Op::ANYOFU, ascii, members + beyond, n - beyond);
    return node;
}

// Makes node (just appended, the operand still to come) an op node of a
// set without properties: the ASCII members `ascii` (16 bytes) and `count`
// code points beyond ASCII, ascending, neighbours joined into one range
// (Σ under i: U+03A3, U+03C2-U+03C3). For the few members of a case orbit
// or of k and s folded, where the builder would cost more than the rest
// of the class.
void TLexRegex::EmitSmallSet(std::uint8_t* node, Op op, const std::uint8_t* ascii, const char32_t* members,
                             int count) {
    int ranges = 0;
    for (int k = 0; k < count; ++k) ranges += k == 0 || members[k] != members[k - 1] + 1;
    const int size = UnicodeSetRangesOffset + UnicodeSetRangeBytes * ranges;
    if (CountOnly(size)) return;
    *node = static_cast<std::uint8_t>(op);
    std::uint8_t* out = FParse.EmitPos;
    std::memcpy(out, ascii, UnicodeSetAsciiBytes);
    out[0] &= 0xFE;  // the NUL is no member
    out[UnicodeSetFlagsOffset] = 0;
    out[UnicodeSetCountOffset] = static_cast<std::uint8_t>(ranges);
    out[UnicodeSetCountOffset + 1] = 0;
    std::uint8_t* range = out + UnicodeSetRangesOffset - UnicodeSetRangeBytes;
    for (int k = 0; k < count; ++k) {
        if (k == 0 || members[k] != members[k - 1] + 1) {
            range += UnicodeSetRangeBytes;
            WriteInt32(range, static_cast<std::int32_t>(members[k]));
        }
        WriteInt32(range + 4, static_cast<std::int32_t>(members[k]));
    }
    FParse.EmitPos = out + size;
}

// One code point (from an escape) as an atom: the orbit set under i when
// FoldsBeyondAscii, else a literal node of its UTF-8 bytes (code 0: the
// empty literal, as in Ansi mode). A character of more than one byte is
// no "simple" operand: its repeats take the general forms.
std::uint8_t* TLexRegex::EmitCodePoint(char32_t c, int& flags) {
    const bool ci = (FCompileModifiers & ModI) != 0;
    const Op op = ci ? Op::EXACTLYCI : Op::EXACTLY;
    if (c < 0x80 && !(ci && FoldsBeyondAscii(c))) {  // the usual one
        flags = FlagHasWidth | FlagSimple;
        const char byte = static_cast<char>(c);
        return EmitLiteral(op, &byte, 1);
    }
    if (ci && FoldsBeyondAscii(c)) {
        flags = FlagHasWidth | FlagSimple;
        return EmitCaseOrbit(c);
    }
    char bytes[unicode::MaxUtf8Length];
    const int length = unicode::EncodeUtf8(c, bytes);  // a scalar value: UnescapeChar checks
    flags = FlagHasWidth | (length == 1 ? FlagSimple : 0);
    // The bound tells the compiler that EmitLiteral's long copy is never
    // taken here (without it GCC warns of a read past `bytes`).
    return EmitLiteral(op, bytes, std::min(length, unicode::MaxUtf8Length));
}

// The letters after '\\' that UnescapeChar reads as a code (\t \n \r \f
// \a \e \x): one mask test (a strchr call cost the fresh Utf8 flow 24
// instructions per rule application, bench/callgrind.sh).
namespace {
constexpr bool NamesACode(char c) {
    constexpr std::uint32_t letters = 1u << ('t' - 'a') | 1u << ('n' - 'a') | 1u << ('r' - 'a') | 1u << ('f' - 'a') |
                                      1u << 0 | 1u << ('e' - 'a') | 1u << ('x' - 'a');
    return c >= 'a' && c <= 'z' && (letters >> (c - 'a')) & 1;
}
static_assert(NamesACode('t') && NamesACode('x') && NamesACode('a') && !NamesACode('d') && !NamesACode('.'));
}  // namespace

// The Utf8 form of ParseEscape: \d \w \s and their negations are code point
// sets (the ASCII characters of the strings and the property beyond ASCII),
// \b \B test the Utf8 word set, \1..\9 under i compare folded code points,
// and every other escape is one code point.
std::uint8_t* TLexRegex::ParseEscapeUtf8(int& flags) {
    static constexpr TPropertyOperand Digits = MakePropertyOperand(DigitClass, UnicodeSetDigit);
    static constexpr TPropertyOperand Words = MakePropertyOperand(WordClass, UnicodeSetWord);
    static constexpr TPropertyOperand Spaces = MakePropertyOperand(SpaceClass, UnicodeSetSpace);
    flags = FlagHasWidth | FlagSimple;
    std::uint8_t* node;
    const char c = *FParse.ParsePos;
    switch (c) {
    case '\0':
        flags = 0;
        RaiseError(ErrTrailingBackslash);
        return nullptr;
    case 'd': case 'D': case 'w': case 'W': case 's': case 'S': {
        const TPropertyOperand& operand = c == 'd' || c == 'D' ? Digits : c == 'w' || c == 'W' ? Words : Spaces;
        node = AppendNode(c == 'd' || c == 'w' || c == 's' ? Op::ANYOFU : Op::ANYBUTU);
        if (!CountOnly(UnicodeSetRangesOffset)) {
            std::memcpy(FParse.EmitPos, operand.Bytes, UnicodeSetRangesOffset);
            FParse.EmitPos += UnicodeSetRangesOffset;
        }
        break;
    }
    case 'b': flags = 0; node = AppendNode(Op::BOUNDU); break;
    case 'B': flags = 0; node = AppendNode(Op::NOTBOUNDU); break;
    case 'A': flags = 0; node = AppendNode(Op::BOL); break;
    case 'Z': flags = 0; node = AppendNode(Op::EOL); break;
    case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
        node = AppendNode((FCompileModifiers & ModI) ? Op::BACKREFCIU : Op::BACKREF);
        AppendByte(static_cast<std::uint8_t>(c - '0'));
        break;
    default: {
        // Most escapes stand for their own ASCII character (\. \[ \-): no
        // call; UnescapeChar reads the codes (\t \x41 \x{1F389}) and a
        // multi-byte character (\é).
        const int value = static_cast<std::uint8_t>(c) < 0x80 && !NamesACode(c) ? c : UnescapeChar<true>();
        if (value < 0) {
            flags = 0;
            return nullptr;
        }
        node = EmitCodePoint(static_cast<char32_t>(value), flags);
        break;
    }
    }
    ++FParse.ParsePos;
    return node;
}

// The Utf8 form of ParseLiteralRun: a quantifier after the run takes its
// last character, however many bytes that has (é+ repeats é); under i a
// character that FoldsBeyondAscii is an atom of its own (its orbit set), so
// the run stops before it. What is left is one EXACTLY(CI) of the bytes;
// one character of more than one byte is no simple operand.
std::uint8_t* TLexRegex::ParseLiteralRunUtf8(int& flags) {
    flags = 0;
    const bool extended = (FCompileModifiers & ModX) != 0;
    if (extended) {
        const char* text = FParse.ParsePos;
        if (std::uint8_t* filler = ParseExtendedFiller()) return CheckUtf8(text, FParse.ParsePos) ? filler : nullptr;
    }

    const char* const start = FParse.ParsePos;
    if (EndsLiteralRun.At[static_cast<std::uint8_t>(*start)] && *start != '{') {
        RaiseError(ErrAtomInternalDisaster);
        return nullptr;
    }
    // One walk over the run (what SpanNonMeta spans; a '{' first is text,
    // as it starts no count): ASCII a table lookup a byte, a multi-byte
    // character checked (130), and under i the run stops before a
    // character that folds beyond ASCII.
    const bool ci = (FCompileModifiers & ModI) != 0;
    const TRunBytes& kinds = ci ? RunBytesCI : RunBytes;
    const char* end = start + (*start == '{');
    for (;;) {
        while (kinds.At[static_cast<std::uint8_t>(*end)] == RunPlain) ++end;
        if (kinds.At[static_cast<std::uint8_t>(*end)] == RunEnds) break;
        char32_t c = static_cast<std::uint8_t>(*end);
        int n = 1;
        if (c >= 0x80) {
            n = unicode::DecodeUtf8(end, end + unicode::MaxUtf8Length, c);  // the NUL is no continuation byte
            if (n <= 0) {
                FParse.ParsePos = end;
                RaiseError(ErrInvalidUtf8);
                return nullptr;
            }
        }
        if (ci && FoldsBeyondAscii(c)) {
            if (end == start && c >= 0x80 && !extended) return ParseFoldedRun(c, flags);
            if (end == start) {
                FParse.ParsePos = end + n;
                flags = FlagHasWidth | FlagSimple;
                return EmitCaseOrbit(c);
            }
            break;
        }
        end += n;
    }
    if (extended)  // the run stops at a comment
        if (const void* hash = std::memchr(start, '#', static_cast<std::size_t>(end - start)))
            end = static_cast<const char*>(hash);
    if (IsRepeatChar(*end)) {  // abé* : the quantifier takes only the é
        const char* last = end - 1;
        while (last > start && (static_cast<std::uint8_t>(*last) & 0xC0) == 0x80) --last;
        if (last > start) end = last;
    }
    flags = FlagHasWidth | (end - start == 1 ? FlagSimple : 0);
    const Op op = ci ? Op::EXACTLYCI : Op::EXACTLY;
    FParse.ParsePos = end;
    if (!extended) return EmitLiteral(op, start, static_cast<int>(end - start));
    std::uint8_t* node = AppendNode(op);
    for (const char* p = start; p < end; ++p)
        if (!IsBlank(*p)) AppendByte(static_cast<std::uint8_t>(*p));
    AppendByte(0);
    return node;
}

// ParseLiteralRunUtf8 under i (not x) at a cased character c beyond ASCII:
// c becomes its orbit set, and the characters beyond ASCII (and k, s)
// after it one EXACTLYCIU of their simple foldings, instead of a set for
// each cased letter (the orbit lookups, sorts and set nodes: photo-word
// 31,800 -> 12,589 instructions per fresh application, the Unicode corpus
// 5,763 -> 4,357 per name-rule, bench/callgrind.sh). The set first keeps
// the failed attempts at c as cheap as before (a folded compare of the
// first letter cost the cached photo-word 4,531 -> 6,611). The
// quantifier rule is the same: it takes the last character, and one
// character alone is the set, a simple operand. Two nodes: the atom's
// chain ends at the literal (FParse.ChainEnd).
std::uint8_t* TLexRegex::ParseFoldedRun(char32_t c, int& flags) {
    const char* const start = FParse.ParsePos;
    // On over the characters beyond ASCII and k, s (the ASCII text after
    // them stays EXACTLYCI, which the hints know).
    const char* end = start;
    for (;;) {
        const std::uint8_t b = static_cast<std::uint8_t>(*end);
        if (b < 0x80) {
            if ((b | 0x20) != 'k' && (b | 0x20) != 's') break;
            ++end;
            continue;
        }
        char32_t next;
        const int n = unicode::DecodeUtf8(end, end + unicode::MaxUtf8Length, next);
        if (n <= 0) {
            FParse.ParsePos = end;
            RaiseError(ErrInvalidUtf8);
            return nullptr;
        }
        end += n;
    }
    if (IsRepeatChar(*end)) {
        const char* last = end - 1;
        while (last > start && (static_cast<std::uint8_t>(*last) & 0xC0) == 0x80) --last;
        if (last > start) end = last;
    }
    FParse.ParsePos = end;
    std::uint8_t* const orbit = EmitCaseOrbit(c);
    const char* rest = start + unicode::Utf8Length(c);
    if (rest == end) {
        flags = FlagHasWidth | FlagSimple;
        FParse.ChainEnd = orbit;
        return orbit;
    }
    flags = FlagHasWidth;
    std::uint8_t* const literal = AppendNode(Op::EXACTLYCIU);
    for (const char* p = rest; p < end;) {
        char32_t d;
        const int n = unicode::DecodeUtf8(p, end, d);  // well-formed: checked above
        p += n;
        char bytes[unicode::MaxUtf8Length];
        const int length = unicode::EncodeUtf8(unicode::SimpleFold(d), bytes);
        for (int i = 0; i < length; ++i) AppendByte(static_cast<std::uint8_t>(bytes[i]));
    }
    AppendByte(0);
    LinkEnd(orbit, literal);
    FParse.ChainEnd = literal;
    return orbit;
}

template int TLexRegex::UnescapeChar<false>();
template int TLexRegex::UnescapeChar<true>();

}  // namespace lexishift
