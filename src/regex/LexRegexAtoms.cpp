// The atom readers that walk pattern text character by character: character
// classes ([...]), escapes after a backslash outside a class, and literal
// runs with the white-space and comment rules of extended mode (modifier x).
// They emit through the compiler's emit operations, so they run unchanged in
// the size pass and the emit pass. Covered by tests/regex/AtomsTest.cpp.
#include <cstring>

#include "regex/LexRegex.h"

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
    void AddClass(const TCharClass& chars) {
        if (chars.Empty) return;
        SetUnion(Added, chars.Members);
        if (chars.HasNul) SetAdd(Added, 0);
        CanRange = false;
    }
};

// The class operand of `members` (never the NUL), as SmallMembers found
// them: `count` of them, 4 standing for any number above 3, the first ones
// in `first`. Up to 3 members make an ANYOF3/ANYBUT3 operand, the members
// ascending and padded with the largest (with none, 00 00 00); more make an
// ANYOFSET with the 32-byte set, complemented for [^...].
void TLexRegex::EmitClassOperand(std::uint8_t* node, const std::uint8_t* members, const std::uint8_t* first,
                                 int count, bool negated) {
    const bool small = count <= SmallSetMembers;
    if (CountOnly(small ? SmallSetMembers : CharSetBytes)) return;
    std::uint8_t* out = FEmitPos;
    if (small) {
        const std::uint8_t high = count > 0 ? first[count - 1] : 0;
        for (int i = 0; i < SmallSetMembers; ++i) out[i] = i < count ? first[i] : high;
        FEmitPos = out + SmallSetMembers;
        return;
    }
    *node = static_cast<std::uint8_t>(Op::ANYOFSET);
    if (negated) {
        for (int i = 0; i < CharSetBytes; ++i) out[i] = static_cast<std::uint8_t>(~members[i]);
    } else {
        std::memcpy(out, members, CharSetBytes);
    }
    FEmitPos = out + CharSetBytes;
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

// Entered just after '['; leaves ParsePos after the closing ']'.
std::uint8_t* TLexRegex::ParseClass(int& flags) {
    flags = 0;
    const bool negated = *FParsePos == '^';
    if (negated) ++FParsePos;
    TClassSet set;
    const bool fold = (FCompileModifiers & ModI) != 0;
    const bool cyrillic = (FCompileModifiers & ModR) != 0;
    std::uint8_t* node = AppendNode(negated ? Op::ANYBUT3 : Op::ANYOF3);

    if (*FParsePos == ']') {  // []a] holds ']' and 'a'
        set.Add(']', true);
        ++FParsePos;
    }
    while (*FParsePos != ']' && *FParsePos != '\0') {
        const char c = *FParsePos;
        if (c == '-' && FParsePos[1] != '\0' && FParsePos[1] != ']' && set.CanRange) {
            ++FParsePos;
            // [a-\d]: the '-' is a member and the class escape is read next round.
            if (FParsePos[0] == '\\' && FParsePos[1] != '\0' &&
                std::strchr("dDsSwW", FParsePos[1]) != nullptr) {
                set.Add('-', false);
                continue;
            }
            int end = static_cast<std::uint8_t>(*FParsePos);
            if (end == '\\') {
                ++FParsePos;
                if (*FParsePos == '\0') {  // [a-\ : the pattern ends inside the range
                    RaiseError(ErrClassTrailingBackslash);
                    return nullptr;
                }
                end = UnescapeChar();
                if (end < 0) return nullptr;
            }
            const int start = set.RangeStart;
            if (cyrillic && start == 0xE0 && end == 0xFF) {
                set.AddClass(CyrillicLowerClass);
            } else if (cyrillic && start == 0xC0 && end == 0xDF) {
                set.AddClass(CyrillicUpperClass);
            } else if (cyrillic && start == 0xE0 && end == 0xDF) {
                set.AddClass(CyrillicLowerClass);
                set.AddClass(CyrillicUpperClass);
            } else {
                if (end < start) {
                    RaiseError(ErrInvalidRange);
                    return nullptr;
                }
                set.AddRange(start + 1, end);  // the start is a member already
            }
            ++FParsePos;
        } else if (c == '\\') {
            ++FParsePos;
            switch (*FParsePos) {
            case '\0': RaiseError(ErrClassTrailingBackslash); return nullptr;
            case 'd': set.AddClass(DigitClass); break;
            case 's': set.AddClass(SpaceClass); break;
            case 'w': set.AddClass(WordClass); break;
            default: {  // \D, \S, \W in a class are the letters themselves
                const int value = UnescapeChar();
                if (value < 0) return nullptr;
                set.Add(static_cast<std::uint8_t>(value), true);
                break;
            }
            }
            ++FParsePos;
        } else {
            set.Add(static_cast<std::uint8_t>(c), true);
            ++FParsePos;
        }
    }
    FinishClass(node, set, fold, negated);
    if (*FParsePos != ']') {
        RaiseError(ErrUnmatchedBracket);
        return nullptr;
    }
    ++FParsePos;
    flags = FlagHasWidth | FlagSimple;
    return node;
}

// Entered just after '\'; leaves ParsePos after the escape.
std::uint8_t* TLexRegex::ParseEscape(int& flags) {
    flags = FlagHasWidth | FlagSimple;
    const bool ci = (FCompileModifiers & ModI) != 0;
    std::uint8_t* node;
    char c = *FParsePos;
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
        value = UnescapeChar();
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
    ++FParsePos;
    return node;
}

// A literal node: the node, `length` characters of text and the 0 byte,
// after one room test (in the size pass the node is the sink).
std::uint8_t* TLexRegex::EmitLiteral(Op op, const char* text, int length) {
    const bool room = !CountOnly(NodeHeaderSize + length + 1);
    std::uint8_t* node = FEmitPos;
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
        FEmitPos = out + length + 1;
    }
    return node;
}

// ParsePos on the character after '\'; leaves it on the last character read.
int TLexRegex::UnescapeChar() {
    switch (*FParsePos) {
    case 't': return 9;
    case 'n': return 10;
    case 'r': return 13;
    case 'f': return 12;
    case 'a': return 7;
    case 'e': return 27;
    case 'x': break;
    default: return static_cast<std::uint8_t>(*FParsePos);
    }
    ++FParsePos;
    if (*FParsePos == '\0') {
        RaiseError(ErrNoHexCode);
        return -1;
    }
    int value = 0;
    if (*FParsePos == '{') {  // \x{41}, \x{0041}, \x{} (= 0)
        for (;;) {
            ++FParsePos;
            if (*FParsePos == '\0') {
                RaiseError(ErrNoHexCode);
                return -1;
            }
            if (*FParsePos == '}') break;
            if (value >= 16) {
                RaiseError(ErrHexCodeTooBig);
                return -1;
            }
            const int digit = HexDigit(*FParsePos);
            if (digit < 0) {
                RaiseError(ErrBadHexDigit);
                return -1;
            }
            value = value * 16 + digit;
        }
        return value;
    }
    for (int i = 0; i < 2; ++i) {  // exactly two digits
        if (i == 1) {
            ++FParsePos;
            if (*FParsePos == '\0') {
                RaiseError(ErrNoHexCode);
                return -1;
            }
        }
        const int digit = HexDigit(*FParsePos);
        if (digit < 0) {
            RaiseError(ErrBadHexDigit);
            return -1;
        }
        value = value * 16 + digit;
    }
    return value;
}

// ParsePos on the first character of the run.
std::uint8_t* TLexRegex::ParseLiteralRun(int& flags) {
    flags = 0;
    const bool extended = (FCompileModifiers & ModX) != 0;
    if (extended) {
        if (*FParsePos == '#') {  // a comment up to the line end, with the line breaks after it
            while (*FParsePos != '\0' && *FParsePos != '\r' && *FParsePos != '\n') ++FParsePos;
            while (*FParsePos == '\r' || *FParsePos == '\n') ++FParsePos;
            return AppendNode(Op::COMMENT);
        }
        if (IsBlank(*FParsePos)) {
            while (IsBlank(*FParsePos)) ++FParsePos;
            return AppendNode(Op::COMMENT);
        }
    }

    int length = SpanNonMeta(FParsePos);
    if (length == 0) {
        if (*FParsePos != '{') {
            RaiseError(ErrAtomInternalDisaster);
            return nullptr;
        }
        length = 1 + SpanNonMeta(FParsePos + 1);  // a '{' that starts no count is text
    }
    // abc* : the quantifier takes only the c, so the run stops before it.
    if (length > 1 && IsRepeatChar(FParsePos[length])) --length;
    flags = FlagHasWidth | (length == 1 ? FlagSimple : 0);

    const Op op = (FCompileModifiers & ModI) ? Op::EXACTLYCI : Op::EXACTLY;
    if (!extended) {  // the run as it stands
        std::uint8_t* node = EmitLiteral(op, FParsePos, length);
        FParsePos += length;
        return node;
    }
    std::uint8_t* node = AppendNode(op);
    while (length > 0 && *FParsePos != '#') {
        if (!IsBlank(*FParsePos)) AppendByte(static_cast<std::uint8_t>(*FParsePos));
        ++FParsePos;
        --length;
    }
    AppendByte(0);
    return node;
}

}  // namespace lexishift
