// TLexRegex construction, settings, modifier switches and lazy compilation,
// plus the match-slot accessors. Compilation itself lives in
// LexRegexCompiler.cpp; matching in LexRegexMatcher.cpp.
// Covered by tests/regex/ObjectTest.cpp.
#include "regex/LexRegex.h"

#include <cstring>

#include "platform/CaseMap.h"

namespace lexishift {

namespace {

// Modifier letters in index order: index n (1..6) is bit 1 << (n - 1).
constexpr std::string_view ModifierLetters = "irsgmx";

constexpr int DefaultModifierBits = (DefaultModifierI ? ModI : 0) | (DefaultModifierR ? ModR : 0) |
                                    (DefaultModifierS ? ModS : 0) | (DefaultModifierG ? ModG : 0) |
                                    (DefaultModifierM ? ModM : 0);

// The default paired separator is on: two different characters.
static_assert(DefaultLinePairedSeparator.size() == 2 && DefaultLinePairedSeparator[0] != DefaultLinePairedSeparator[1]);

int ModifierBitOfLetter(char c) {
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    const auto at = ModifierLetters.find(lower);
    return (c != '\0' && at != std::string_view::npos) ? 1 << at : 0;
}

}  // namespace

// The table is asked of the platform once per process: the ANSI code page
// and its case mappings stay the same while a process runs.
const char* FlipCharCaseTable() {
    static const auto table = [] {
        struct {
            char At[256];
        } t{};
        for (int i = 0; i < 256; ++i) {
            const char c = static_cast<char>(i);
            const char upper = platform::UpperChar(c);
            t.At[i] = upper != c ? upper : platform::LowerChar(c);
        }
        return t;
    }();
    return table.At;
}

bool AsciiCaseIsPlain() {
    static const bool plain = [] {
        const char* table = FlipCharCaseTable();
        for (int c = 0; c < 128; ++c) {
            const int other = c >= 'A' && c <= 'Z' ? c + 32 : c >= 'a' && c <= 'z' ? c - 32 : c;
            if (table[c] != static_cast<char>(other)) return false;
        }
        return true;
    }();
    return plain;
}

char FlipCharCase(char c) { return FlipCharCaseTable()[static_cast<std::uint8_t>(c)]; }

// The case table of a Utf8 program: A-Z and a-z trade places, every other
// byte is itself. The bytes of a multi-byte character are no characters of
// a code page, so an EXACTLYCI literal, the case-insensitive hints and the
// class fold leave them alone; the compiler folds non-ASCII characters by
// Unicode instead.
const char* Utf8CaseTable() {
    static constexpr auto table = [] {
        struct {
            char At[256];
        } t{};
        for (int i = 0; i < 256; ++i) {
            const int other = i >= 'A' && i <= 'Z' ? i + 32 : i >= 'a' && i <= 'z' ? i - 32 : i;
            t.At[i] = static_cast<char>(other);
        }
        return t;
    }();
    return table.At;
}

// A rule application makes a fresh object, so construction only copies
// constants (declared with the fields; the character strings and their
// sets are the class's own), nothing is allocated, and each member is
// written once (the settings below in the initializer list).
TLexRegex::TLexRegex()
    : FModifierBits(DefaultModifierBits),
      FCaseTable(FlipCharCaseTable()),
      FAtomKinds(AtomKindTable(TTextMode::Ansi)),
      FPairedSeparatorOn(true),
      FPairedSeparatorHead(DefaultLinePairedSeparator[0]),
      FPairedSeparatorTail(DefaultLinePairedSeparator[1]) {}

TLexRegex::~TLexRegex() {
    if (FProgramBuffer != FInlineProgram) delete[] FProgramBuffer;
    ReleaseExpression();
    if (FInputBuffer != FInlineInput) delete[] FInputBuffer;
}

void TLexRegex::ReleaseExpression() {
    if (FExpressionText != FExpressionInline) delete[] FExpressionText;
    FExpressionText = nullptr;
}

void TLexRegex::ReplaceExpression(std::string_view v) {
    const std::string_view current = FExpressionText ? std::string_view(FExpressionText) : std::string_view();
    if (FExpressionCompiled && v == current) return;
    FExpressionCompiled = false;
    ReleaseExpression();
    DiscardProgram();
    CopyExpression(v);
}

void TLexRegex::SetModifierByIndex(int index, bool on) {
    if (index < 1 || index > static_cast<int>(ModifierLetters.size())) {
        RaiseError(ErrBadModifierIndex);
        return;
    }
    const int bit = 1 << (index - 1);
    FModifierBits = on ? (FModifierBits | bit) : (FModifierBits & ~bit);
}

bool TLexRegex::ParseModifierLetters(std::string_view letters, int& bits) {
    bool on = true;
    for (const char c : letters) {
        if (c == '-') {
            on = false;
            continue;
        }
        const int bit = ModifierBitOfLetter(c);
        if (bit == 0) return false;
        bits = on ? (bits | bit) : (bits & ~bit);
    }
    return true;
}

void TLexRegex::SetLinePairedSeparator(std::string_view v) {
    if (v.size() == 2 && v[0] != v[1]) {
        if (!FPairedSeparatorOn || FPairedSeparatorHead != v[0] || FPairedSeparatorTail != v[1]) {
            FPairedSeparatorOn = true;
            FPairedSeparatorHead = v[0];
            FPairedSeparatorTail = v[1];
            DiscardProgram();
        }
    } else if (v.empty()) {
        if (FPairedSeparatorOn) {
            FPairedSeparatorOn = false;
            DiscardProgram();
        }
    } else {
        RaiseError(ErrBadLinePairedSeparator);  // a doubled character, or a length other than 0 and 2
    }
}

bool TLexRegex::CompileIfNeeded() {
    if (FModifierBits != FProgramModifiers) DiscardProgram();
    // A program the compiler has just written begins with the magic byte.
    if (!FProgramBuffer) {
        // CompileExpression's test written out: as a shared call it cost 18
        // instructions per fresh compile (bench/callgrind.sh).
        if (!FExpressionText) {
            RaiseError(ErrExpressionNotAssigned);
            return false;
        }
        return CompilePattern(FExpressionText);
    }
    if (FProgramBuffer[0] != ProgramMagic) {
        RaiseError(ErrCorruptedProgram);
        return false;
    }
    return true;
}

void TLexRegex::CompileExpression() {
    if (!FExpressionText) {
        RaiseError(ErrExpressionNotAssigned);
        return;
    }
    CompilePattern(FExpressionText);
}

void TLexRegex::DiscardProgram() {
    if (!FProgramBuffer) return;  // without a program the hints are clear already
    if (FProgramBuffer != FInlineProgram) delete[] FProgramBuffer;
    FProgramBuffer = nullptr;
    ClearHints();
}

std::uint8_t* TLexRegex::NewProgramBuffer(std::size_t size) {
    return size <= sizeof FInlineProgram ? FInlineProgram : new std::uint8_t[size ? size : 1];
}

int TLexRegex::ParseErrorPos() const {
    return (FParse.PatternStart && FParse.ParsePos) ? static_cast<int>(FParse.ParsePos - FParse.PatternStart) : 0;
}

std::string_view TLexRegex::ProgramBytes() const {
    if (!FProgramBuffer) return {};
    return {reinterpret_cast<const char*>(FProgramBuffer), static_cast<std::size_t>(FProgramSize)};
}

std::string_view TLexRegex::MustStringHint() const {
    if (!FHints.MustString) return {};
    return {reinterpret_cast<const char*>(FHints.MustString), static_cast<std::size_t>(FHints.MustLength)};
}

std::string_view TLexRegex::MustStringCIHint() const {
    if (!FHints.MustStringCI) return {};
    return {reinterpret_cast<const char*>(FHints.MustStringCI), static_cast<std::size_t>(FHints.MustLengthCI)};
}

// A slot counts as set with both ends, the end not before the start. Only a
// damaged program (InstallProgram takes any bytes) can close a group before
// opening it; such a slot reads as unset, never as a negative length.
bool TLexRegex::SlotSet(int slot) const {
    return slot >= 0 && slot < GroupSlots && FInputBuffer && SlotStart(slot) && SlotEnd(slot) &&
           SlotEnd(slot) >= SlotStart(slot);
}

int TLexRegex::MatchStart(int slot) const {
    if (!SlotSet(slot)) return -1;
    return static_cast<int>(FMatch.GroupStart[slot] - FInputBuffer) + 1;
}

int TLexRegex::MatchLength(int slot) const {
    if (!SlotSet(slot)) return -1;
    return static_cast<int>(FMatch.GroupEnd[slot] - FMatch.GroupStart[slot]);
}

void TLexRegex::InstallProgram(std::string_view bytes) {
    DiscardProgram();
    FProgramBuffer = NewProgramBuffer(bytes.size());
    std::memcpy(FProgramBuffer, bytes.data(), bytes.size());
    FProgramSize = static_cast<std::int32_t>(bytes.size());
    FProgramModifiers = FModifierBits;
    FExpressionCompiled = true;
    try {
        DeriveHints(true);
    } catch (...) {
        DiscardProgram();
        FExpressionCompiled = false;
        throw;
    }
    if (!(FModifierBits & ModTextUtf8)) return;
    // No match of a Utf8 program starts on a continuation byte (the walk
    // keeps the start set to character starts). The compiler's literals
    // begin with a whole character; one installed as it is may begin with a
    // continuation byte: then the start set decides instead of the first
    // character.
    auto continuation = [](char c) { return (static_cast<std::uint8_t>(c) & 0xC0) == 0x80; };
    if (continuation(FHints.FirstChar) || continuation(FHints.FirstCharCI)) FHints.FirstChar = FHints.FirstCharCI = 0;
}

}  // namespace lexishift
