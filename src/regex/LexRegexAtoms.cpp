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
constexpr std::uint8_t CyrillicLowerList[33] = {
    0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xB8, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF};
constexpr std::uint8_t CyrillicUpperList[33] = {
    0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xA8, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF,
    0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF};

constexpr std::string_view Digits = "0123456789";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsRepeatChar(char c) { return c == '*' || c == '+' || c == '?' || c == '{'; }

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

int SpanNonMeta(const char* text) {
    const char* p = text;
    while (*p != '\0' && MetaCharacters.find(*p) == std::string_view::npos) ++p;
    return static_cast<int>(p - text);
}

// A class under construction. Members are only collected here; the node's
// operand is written once, by FinishClass, when its final size is known.
struct TLexRegex::TClassSet {
    std::uint8_t Members[32] = {};
    int Count = 0;
    std::uint8_t High = 0;
    bool CanRange = false;      // the last member may start a range
    std::uint8_t RangeStart = 0;
    bool Fold = false;          // modifier i: each member brings its other case
    CaseFlipFn Flip = nullptr;

    void Include(std::uint8_t c) {
        if (c == 0 || SetHas(Members, c)) return;  // code 0 never becomes a member
        SetAdd(Members, c);
        ++Count;
        if (c > High) High = c;
    }
    void Add(std::uint8_t c, bool rangeable) {
        Include(c);
        if (Fold) Include(static_cast<std::uint8_t>(Flip(static_cast<char>(c))));
        CanRange = rangeable;
        if (rangeable) RangeStart = c;
    }
    void AddPlain(std::string_view chars) {
        for (const char c : chars) Add(static_cast<std::uint8_t>(c), false);
    }
    void AddPlain(const std::uint8_t* list, int n) {
        for (int i = 0; i < n; ++i) Add(list[i], false);
    }
};

// Up to 3 members: ANYOF3/ANYBUT3 with the members ascending, padded with the
// largest. More: ANYOFSET with the 32-byte set, complemented for [^...].
void TLexRegex::FinishClass(std::uint8_t* node, const TClassSet& set, bool negated) {
    if (set.Count <= 3) {
        if (Sizing()) {
            GrowSize(3);
            return;
        }
        std::uint8_t members[3] = {set.High, set.High, set.High};
        int n = 0;
        for (int c = 0; c < 256 && n < set.Count; ++c)
            if (SetHas(set.Members, static_cast<std::uint8_t>(c))) members[n++] = static_cast<std::uint8_t>(c);
        for (const std::uint8_t m : members) *FEmitPos++ = m;
        return;
    }
    if (Sizing()) {
        GrowSize(32);
        return;
    }
    node[0] = static_cast<std::uint8_t>(Op::ANYOFSET);
    for (const std::uint8_t b : set.Members) *FEmitPos++ = negated ? static_cast<std::uint8_t>(~b) : b;
}

std::uint8_t* TLexRegex::EmitCharacterList(std::string_view chars, bool negated) {
    std::uint8_t* node = AppendNode(negated ? Op::ANYBUT3 : Op::ANYOF3);
    TClassSet set;  // never case-folded
    set.AddPlain(chars);
    FinishClass(node, set, negated);
    return node;
}

// Entered just after '['; leaves ParsePos after the closing ']'.
std::uint8_t* TLexRegex::ParseClass(int& flags) {
    flags = 0;
    const bool negated = *FParsePos == '^';
    if (negated) ++FParsePos;
    TClassSet set;
    set.Fold = (FCompileModifiers & ModI) != 0;
    set.Flip = FCaseFlip;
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
                    RaiseError(110);
                    return nullptr;
                }
                end = UnescapeChar();
                if (end < 0) return nullptr;
            }
            const int start = set.RangeStart;
            if (cyrillic && start == 0xE0 && end == 0xFF) {
                set.AddPlain(CyrillicLowerList, 33);
            } else if (cyrillic && start == 0xC0 && end == 0xDF) {
                set.AddPlain(CyrillicUpperList, 33);
            } else if (cyrillic && start == 0xE0 && end == 0xDF) {
                set.AddPlain(CyrillicLowerList, 33);
                set.AddPlain(CyrillicUpperList, 33);
            } else {
                if (end < start) {
                    RaiseError(109);
                    return nullptr;
                }
                for (int m = start + 1; m <= end; ++m) set.Add(static_cast<std::uint8_t>(m), false);
            }
            ++FParsePos;
        } else if (c == '\\') {
            ++FParsePos;
            switch (*FParsePos) {
            case '\0': RaiseError(110); return nullptr;
            case 'd': set.AddPlain(Digits); break;
            case 's': set.AddPlain(FSpaceCharacters); break;
            case 'w': set.AddPlain(FWordCharacters); break;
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
    FinishClass(node, set, negated);
    if (*FParsePos != ']') {
        RaiseError(113);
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
    std::uint8_t* node = nullptr;
    const char c = *FParsePos;
    switch (c) {
    case '\0':
        flags = 0;
        RaiseError(116);
        return nullptr;
    case 'd': node = AppendNode(Op::ANYDIGIT); break;
    case 'D': node = AppendNode(Op::NOTDIGIT); break;
    case 'w': node = EmitCharacterList(FWordCharacters, false); break;
    case 'W': node = EmitCharacterList(FWordCharacters, true); break;
    case 's': node = EmitCharacterList(FSpaceCharacters, false); break;
    case 'S': node = EmitCharacterList(FSpaceCharacters, true); break;
    case 'b': flags = 0; node = AppendNode(Op::BOUND); break;
    case 'B': flags = 0; node = AppendNode(Op::NOTBOUND); break;
    case 'A': flags = 0; node = AppendNode(Op::BOL); break;
    case 'Z': flags = 0; node = AppendNode(Op::EOL); break;
    default:
        if (c >= '1' && c <= '9') {  // one digit only: \12 is group 1, then the literal 2
            node = AppendNode(ci ? Op::BACKREFCI : Op::BACKREF);
            AppendByte(static_cast<std::uint8_t>(c - '0'));
        } else {
            const int value = UnescapeChar();
            if (value < 0) {
                flags = 0;
                return nullptr;
            }
            // A value of 0 gives an empty literal: its terminator comes first.
            node = AppendNode(ci ? Op::EXACTLYCI : Op::EXACTLY);
            AppendByte(static_cast<std::uint8_t>(value));
            AppendByte(0);
        }
        break;
    }
    ++FParsePos;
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
        RaiseError(111);
        return -1;
    }
    int value = 0;
    if (*FParsePos == '{') {  // \x{41}, \x{0041}, \x{} (= 0)
        for (;;) {
            ++FParsePos;
            if (*FParsePos == '\0') {
                RaiseError(111);
                return -1;
            }
            if (*FParsePos == '}') break;
            if (value >= 16) {
                RaiseError(112);
                return -1;
            }
            const int digit = HexDigit(*FParsePos);
            if (digit < 0) {
                RaiseError(108);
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
                RaiseError(111);
                return -1;
            }
        }
        const int digit = HexDigit(*FParsePos);
        if (digit < 0) {
            RaiseError(108);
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
            RaiseError(119);
            return nullptr;
        }
        length = 1 + SpanNonMeta(FParsePos + 1);  // a '{' that starts no count is text
    }
    // abc* : the quantifier takes only the c, so the run stops before it.
    if (length > 1 && IsRepeatChar(FParsePos[length])) --length;
    flags = FlagHasWidth | (length == 1 ? FlagSimple : 0);

    std::uint8_t* node = AppendNode((FCompileModifiers & ModI) ? Op::EXACTLYCI : Op::EXACTLY);
    while (length > 0 && !(extended && *FParsePos == '#')) {
        if (!(extended && IsBlank(*FParsePos))) AppendByte(static_cast<std::uint8_t>(*FParsePos));
        ++FParsePos;
        --length;
    }
    AppendByte(0);
    return node;
}

}  // namespace lexishift
