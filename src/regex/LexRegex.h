// TLexRegex: one pattern, its compiled byte program, its modifier switches
// and settings, the copied input and the positions of the last match.
// ELexRegex is the engine's one exception type. ApplyRenameRule is the one
// operation the rest of the program calls: it never throws.
//
// The class is spread over files by phase (construction and settings,
// errors, compiler, atom readers, hints, matcher, substitution); see
// LexRegexProgram.h for the program encoding they share, LexRegexNodes.h
// for the iterator that walks it.
// Texts are 8-bit byte strings; the engine stops at the first NUL.
#pragma once

#include <climits>
#include <cstring>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "regex/LexRegexNodes.h"
#include "regex/LexRegexProgram.h"

namespace lexishift {

class ELexRegex : public std::runtime_error {  // what() is the full message text
public:
    ELexRegex(const std::string& message, int code, int pos)
        : std::runtime_error(message), ErrorCode(code), ErrorPos(pos) {}
    int ErrorCode;
    int ErrorPos;
};

// The engine's error codes (ELexRegex::ErrorCode), named after their texts
// (LexRegexErrors.cpp holds the table; old misspellings there are kept).
// Codes below FirstRunTimeError are pattern errors, whose message ends with
// the parse position.
enum TLexRegexError : int {
    ErrNone = 0,                       // never raised
    ErrNullArgument = 100,             // CompilePattern given no pattern
    ErrRegexpTooBig = 101,             // a program size beyond 32 bits
    ErrTooManyGroups = 102,            // a fifteenth capturing group
    ErrUnmatchedOpenParen = 103,       // the pattern ends inside a group
    ErrUnmatchedCloseParen = 104,      // a ')' at the top level
    ErrJunkOnEnd = 105,                // the top level stops before the end (a guard)
    ErrOperandCouldBeEmpty = 106,      // * + { after an operand without width
    ErrNestedRepeat = 107,             // a quantifier right after a quantifier
    ErrBadHexDigit = 108,
    ErrInvalidRange = 109,             // a class range whose end is below its start
    ErrClassTrailingBackslash = 110,   // "Parse Atom Trailing \": the pattern ends after \ in a class
    ErrNoHexCode = 111,                // the pattern ends inside \x
    ErrHexCodeTooBig = 112,            // \x{...} above 255
    ErrUnmatchedBracket = 113,         // a class without its ']'
    ErrInternalUrp = 114,              // a guard: no atom at ) | NUL; the two passes disagree
    ErrRepeatFollowsNothing = 115,     // ? + * at the start of an alternative
    ErrTrailingBackslash = 116,        // the pattern ends after \ outside a class
    ErrAtomInternalDisaster = 119,     // a guard: an empty literal run
    ErrBracesArgTooBig = 122,          // a brace number of more than 8 digits
    ErrBraceMinAboveMax = 124,
    ErrUnclosedComment = 125,          // (?# without ')'
    ErrComplexBraces = 126,            // never raised
    ErrUnrecognizedModifier = 127,     // (? with anything but modifier letters and '-'
    ErrBadLinePairedSeparator = 128,   // SetLinePairedSeparator: not two different characters, nor none
    ErrInvalidUtf8 = 130,              // Utf8 mode: a pattern byte outside a well-formed sequence (pos: its first byte)
    ErrCodePointOutOfRange = 131,      // Utf8 mode: \x{...} above 10FFFF or a surrogate D800-DFFF
    ErrRegRepeatMisused = 1000,        // a repeat node over an operand it cannot count
    ErrMemoryCorruption = 1001,        // "MatchPrim Memory Corruption": a damaged program
    ErrCorruptedPointers = 1002,       // the matcher's positions or records out of order
    ErrExpressionNotAssigned = 1003,   // a search without an Expression
    ErrCorruptedProgram = 1004,        // a program without its magic byte
    ErrNoInputString = 1005,
    ErrOffsetNotPositive = 1006,       // ExecPos below 1
    ErrExecNextWithoutExec = 1007,
    ErrGetInputWithoutInput = 1008,    // never raised
    ErrCorruptedOpcode = 1011,         // never raised
    ErrBadModifierIndex = 1013,        // SetModifierByIndex outside 1..6; its text is "Unknown error"
    ErrLoopStackExceeded = 1014,       // loops nested deeper than LoopStackSize
    ErrLoopWithoutLoopEntry = 1015,
    ErrRecursionTooDeep = 1016,        // the backtracking records' cap
    ErrStepLimitExceeded = 1017,       // the step budget of a search
};
inline constexpr int FirstRunTimeError = ErrRegRepeatMisused;

// Modifier bits (ModifierBits / CompileModifiers / ProgramModifiers).
enum ModifierBit : int {
    ModI = 1,   // case-insensitive
    ModR = 2,   // Cyrillic ranges of code page 1251 widened in classes
    ModS = 4,   // . matches every character
    ModG = 8,   // greedy quantifiers
    ModM = 16,  // multi-line ^ and $
    ModX = 32,  // extended syntax
    // Not a modifier: the text mode (SetTextMode), kept among the bits so
    // that a program is remade when the mode changes as when a modifier does.
    ModTextUtf8 = 64,
};
inline constexpr int ModifierLetterBits = ModI | ModR | ModS | ModG | ModM | ModX;

// How pattern and subject are read: Ansi, one byte a character in the ANSI
// code page (the plug-in's engine, exactly); Utf8, characters are the code
// points of well-formed UTF-8, with Unicode case folding and properties.
enum class TTextMode { Ansi, Utf8 };

// The unit's defaults, which every new object takes.
inline constexpr bool DefaultModifierI = false;
inline constexpr bool DefaultModifierR = true;
inline constexpr bool DefaultModifierS = true;
inline constexpr bool DefaultModifierG = true;
inline constexpr bool DefaultModifierM = false;
inline constexpr std::string_view DefaultSpaceCharacters{" \t\n\r\f", 5};
inline constexpr std::string_view DefaultWordCharacters =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_";
inline constexpr std::string_view DefaultLineSeparatorCharacters = "\r\n";
inline constexpr std::string_view DefaultLinePairedSeparator = "\r\n";

// A character string (SpaceCharacters, WordCharacters, the digits) as a
// set, made once, so that \w, \s and [\w] compile without per-character
// work.
struct TCharClass {
    std::uint8_t Members[32] = {};  // never the NUL
    int Count = 0;                  // of Members
    bool HasNul = false;  // a NUL is no class member, but in a case-folded class its other case would be
    bool Empty = true;    // an empty string adds nothing, not even the end of a range
};

constexpr TCharClass MakeCharClass(std::string_view chars) {
    TCharClass result;
    for (const char c : chars) {
        const auto b = static_cast<std::uint8_t>(c);
        if (b == 0) {
            result.HasNul = true;
        } else if (!SetHas(result.Members, b)) {
            SetAdd(result.Members, b);
            ++result.Count;
        }
    }
    result.Empty = chars.empty();
    return result;
}

inline constexpr TCharClass DefaultSpaceClass = MakeCharClass(DefaultSpaceCharacters);
inline constexpr TCharClass DefaultWordClass = MakeCharClass(DefaultWordCharacters);
inline constexpr TCharClass DigitClass = MakeCharClass("0123456789");
inline constexpr TCharClass DefaultLineSeparatorClass = MakeCharClass(DefaultLineSeparatorCharacters);
// A NUL in the string would also mark the byte 0 as a line separator.
static_assert(!DefaultLineSeparatorClass.HasNul);

// Maps a character to its other case in the ANSI code page (the default CaseFlip):
// its upper case when that differs, else its lower case.
char FlipCharCase(char c);
// FlipCharCase of every byte as a 256-entry table, for loops that fold many
// characters (class members) without a call each.
const char* FlipCharCaseTable();
// The case table of a Utf8 program: A-Z <-> a-z, every other byte itself.
const char* Utf8CaseTable();
// True when that table maps A-Z and a-z to each other as in ASCII and
// every other character below 128 to itself.
bool AsciiCaseIsPlain();

// The characters that end a literal run: ^ $ . [ ( ) | ? + * \ {
// (] and } are ordinary text).
inline constexpr std::string_view MetaCharacters = "^$.[()|?+*\\{";

// Number of characters from text up to the first meta character or NUL.
int SpanNonMeta(const char* text);

class TUnicodeSetBuilder;  // regex/LexRegexUnicodeSet.h, the engine's own

class TLexRegex {
public:
    TLexRegex();
    virtual ~TLexRegex();
    TLexRegex(const TLexRegex&) = delete;
    TLexRegex& operator=(const TLexRegex&) = delete;

    // --- object, settings, lazy compilation
    void SetExpression(std::string_view v) {           // `Expression` (write)
        // A new object, the rename flow's case, has nothing to keep or free:
        // inline, it only copies (through ReplaceExpression, a call, a fresh
        // rule application took 21 instructions more: bench/callgrind.sh).
        if (!FExpressionCompiled && !FExpressionText && !FProgramBuffer)
            CopyExpression(v);
        else
            ReplaceExpression(v);
    }
    void SetModifierByIndex(int index, bool on);
    // The modifiers every rename rule runs with: i (case-insensitive) and m
    // (multi-line) switched on, the others left as they are.
    void SetRenameModifiers() { FModifierBits |= ModI | ModM; }
    int  ModifierBits() const { return FModifierBits & ModifierLetterBits; }
    // Like a modifier change: the program is remade at the next use. The
    // case table changes with the mode at once: every user of it (the
    // compiler, the hints, the matcher) works on a program made for the
    // mode, and every search remakes the program first.
    void SetTextMode(TTextMode mode) {
        FModifierBits = mode == TTextMode::Utf8 ? (FModifierBits | ModTextUtf8) : (FModifierBits & ~ModTextUtf8);
        FCaseTable = mode == TTextMode::Utf8 ? Utf8CaseTable() : FlipCharCaseTable();
        FAtomKinds = AtomKindTable(mode);
    }
    TTextMode TextMode() const { return (FModifierBits & ModTextUtf8) ? TTextMode::Utf8 : TTextMode::Ansi; }
    void SetLinePairedSeparator(std::string_view v);   // `LinePairedSeparator` (write)
    bool EnsureCompiled() {
        // The usual case, a search on a kept program, without a call.
        if (FProgramBuffer && FModifierBits == FProgramModifiers && FProgramBuffer[0] == ProgramMagic) return true;
        return CompileIfNeeded();
    }
    void CompileExpression();
    void DiscardProgram();
    static bool ParseModifierLetters(std::string_view letters, int& bits);
    int  ParseErrorPos() const;
    virtual void RaiseError(int code);
    virtual std::string ErrorText(int code);
    std::string_view ProgramBytes() const;  // the compiled program (byte 0 is 216); empty when none
    int  ProgramLength() const { return FProgramBuffer ? FProgramSize : 0; }

    // --- search hints, read-only (for the dump tool and tests)
    char FirstCharHint() const { return FHints.FirstChar; }
    bool AnchoredStartHint() const { return FHints.AnchoredStart != 0; }
    std::string_view MustStringHint() const;
    std::string_view MustStringCIHint() const;
    const std::uint8_t* StartCharSetHint() const { return StartSet(); }

    // --- matching
    void SetInputString(std::string_view s);           // `InputString` (write)
    bool Exec(std::string_view s);
    bool ExecPos(int offset);
    bool ExecNext();
    int  MatchStart(int slot) const;
    int  MatchLength(int slot) const;

    // --- substitution
    std::string ExpandTemplate(std::string_view tmpl);
    std::string ReplaceAll(std::string_view input, std::string_view replacement, bool expand);
    // What ReplaceAll(input, replacement, expand) returns, right after
    // Exec(input) has found a match: that match is taken as the first one
    // instead of being searched for again, and its steps count against the
    // shared budget as they would there. Raises 1007 without a match.
    std::string ReplaceAllAfterExec(std::string_view input, std::string_view replacement, bool expand);

    // --- step budget (LexRegexMatcher.cpp). One search (Exec, ExecPos or
    // ExecNext, over every start position it tries) may spend at most this
    // many matcher steps, else it raises 1017; ReplaceAll gives all its
    // searches one budget together. A step is one node visited, one resumed
    // choice or one character counted by a repeat.
    static constexpr std::int64_t DefaultMatchStepLimit = 10000000;
    void SetMatchStepLimit(std::int64_t limit) { FMatchStepLimit = limit; }
    std::int64_t MatchStepLimit() const { return FMatchStepLimit; }
    std::int64_t MatchStepsUsed() const { return FMatch.StepBudget - FMatch.StepsLeft; }  // last search or ReplaceAll
    std::size_t BacktrackBytes() const { return FMatch.Backtrack.capacity() * sizeof(std::intptr_t); }

    // The node after a node of the program, or null (TNode::Next).
    const std::uint8_t* NextNode(const std::uint8_t* node) const { return View().Next(node); }
    TProgramView View() const { return {FProgramBuffer, FProgramSize}; }

protected:
    // Test seam for programs the compiler would never write: makes a copy of
    // `bytes` the current program, as if compiled under the current
    // modifiers, and derives its hints. A program the start-set walker cannot
    // follow raises 1001 and is dropped again.
    void InstallProgram(std::string_view bytes);
    // Test seam: searches use only the start anchor and the start set and
    // try every position these allow, as the reference that the other hints
    // (required literals, first character, line starts, prefix sets) must
    // never contradict.
    void SetTryEveryPosition(bool on) {
        FSearchDetour = static_cast<std::uint8_t>(on ? (FSearchDetour | DetourEveryPosition)
                                                : (FSearchDetour & ~DetourEveryPosition));
    }

private:
    // ----- search hints of the current program (LexRegexHints.cpp; read by
    // the search). The scalars first, so that the constructor and ClearHints
    // write them in a few wide stores.
    // FHints.LineAnchored: the one alternative starts with a line-start test (^
    // under m); CRLF: and lines only start after CR or LF.
    enum : std::uint8_t { LineAnchoredAny = 1, LineAnchoredCRLF = 2 };
    static constexpr int PrefixSetsMax = 4;
    struct THints {
        const std::uint8_t* MustString = nullptr;
        // The same for EXACTLYCI literals: a match starts with FirstCharCI or
        // its other case, and holds MustStringCI with either case of each
        // letter.
        const std::uint8_t* MustStringCI = nullptr;
        std::int32_t MustLength = 0;
        std::int32_t MustLengthCI = 0;
        char FirstChar = 0;
        std::uint8_t AnchoredStart = 0;
        // The one alternative starts with a line-start test (^ under m); CRLF:
        // and lines only start after CR or LF.
        std::uint8_t LineAnchored = 0;
        char FirstCharCI = 0;
        char FirstCharCIOther = 0;              // its other case (itself without one)
        char MustCIFirstOther = 0;              // the other case of MustStringCI's first character
        // The start set is walked at the first search that needs it (a search
        // decided by the required literal or the first character never does);
        // the walk is the dearest part of the hints.
        mutable bool StartSetReady = false;
        // OnlyFirstPositionCounts() of the program, taken at its first scan of
        // the start set: 1 (2 for a Utf8 program: the first position of each
        // run of well-formed characters) or 0, -1 not yet.
        std::int8_t OnlyFirstPosition = -1;
        // The characters a match must have at its first PrefixSetsMax positions,
        // one set per position, as far as the program fixes them (the sets never
        // hold NUL). Derived when first needed: PrefixLength is -1 until then.
        std::int8_t PrefixLength = -1;
        // Once a program has been given its third input (a kept object), the
        // start set and the prefix sets as one byte per character: bit 0 the
        // start set, bit k prefix set k. Cheaper per character than the bit
        // sets, too dear to build for an object that sees one or two inputs.
        bool ScanTableReady = false;
        std::uint8_t InputsOfProgram = 0;
        mutable std::uint8_t StartCharSet[32];  // read only once StartSetReady
        std::uint8_t PrefixSets[PrefixSetsMax][32];
        std::uint8_t ScanTable[256];
    } FHints;
    const std::uint8_t* StartSet() const {
        if (!FHints.StartSetReady) WalkStartSetLate();
        return FHints.StartCharSet;
    }
    void WalkStartSetLate() const;
    void BuildScanTable();


    // ----- compiler scratch state: one compilation's cursors and notes
    // (LexRegexCompiler.cpp, LexRegexAtoms.cpp)
    struct TParseState {
        const char* ParsePos = nullptr;
        const char* PatternStart = nullptr;  // null outside a compilation
        // The rest is set by each parse pass before it is read, and a new object
        // leaves it unwritten (zeroing it cost 6 instructions per fresh rule
        // application, bench/callgrind.sh).
        std::uint8_t* EmitPos;
        std::uint8_t* EmitLimit;  // end of the buffer being written
        // The last node of the chain that the parse level which returned last
        // emitted (of a branch: of its operand chain), so that linking never
        // walks a chain. Meaningless in the size pass.
        std::uint8_t* ChainEnd;
        // The literals of the top chain that the hints require, noted by the
        // parse of the top level as it goes (operands, or null), so that a
        // compiled program is not walked for them: see NoteTopLiteral.
        const std::uint8_t* NotedLiteral;
        const std::uint8_t* NotedLiteralCI;
        std::int32_t NotedLength;
        std::int32_t NotedLengthCI;
        std::int32_t NextGroupNo;
        std::uint8_t SizingSink;
        bool Counting;  // the pass only counts (Sizing)
    } FParse;

    // ----- owned buffers and settings
    // The program, the expression and the input live in the object while
    // they are short, as a rule's mask and a file name are, so that a fresh
    // object compiles and searches without allocating; longer ones are new[].
    static constexpr int InlineProgramBytes = 384;
    static constexpr int InlineInputBytes = 256;
    std::uint8_t* FProgramBuffer = nullptr;  // FInlineProgram or new[]
    std::int32_t FProgramSize = 0;
    char* FExpressionText = nullptr;         // FExpressionInline or new char[]; null without an Expression
    char* FInputBuffer = nullptr;            // FInlineInput or new char[]; null before the first input
    std::int32_t FLastErrorCode = 0;
    std::int32_t FModifierBits = 0;
    std::int32_t FCompileModifiers = 0;
    std::int32_t FProgramModifiers = 0;
    bool FExpressionCompiled = false;
    std::uint8_t FInlineProgram[InlineProgramBytes];
    char FExpressionInline[64];  // the copy of a shorter Expression
    char FInlineInput[InlineInputBytes];
    std::uint8_t* NewProgramBuffer(std::size_t size);
    // The character strings are the unit's constant defaults, which no
    // operation changes: constants of the class, not fields that every new
    // object would have to write. The code reads the sets made from them
    // (the strings of \s and \w are DefaultSpaceCharacters and
    // DefaultWordCharacters).
    static constexpr std::string_view LineSeparatorCharacters = DefaultLineSeparatorCharacters;
    static constexpr const TCharClass& SpaceClass = DefaultSpaceClass;
    static constexpr const TCharClass& WordClass = DefaultWordClass;
    static constexpr const std::uint8_t (&LineSeparatorSet)[32] = DefaultLineSeparatorClass.Members;
    // The other case of every character in one lookup: FlipCharCaseTable()
    // in the Ansi mode, taken once per object, and Utf8CaseTable() in the
    // Utf8 mode (SetTextMode), so that the compiler, the hints and the
    // matcher fold as the mode of the program they work on says.
    const char* FCaseTable = nullptr;
    char OtherCase(char c) const { return FCaseTable[static_cast<std::uint8_t>(c)]; }
    // AtomKindTable(TextMode()), set with the mode: chosen once per object,
    // it keeps the Ansi parse free of mode tests (a test per literal run,
    // class, escape and dot instead would cost the fresh flow ~1 %).
    const std::uint8_t* FAtomKinds;
    bool FPairedSeparatorOn = false;
    char FPairedSeparatorHead = 0;
    char FPairedSeparatorTail = 0;

    void ReleaseExpression();  // frees the copy of Expression (LexRegex.cpp)
    void ReplaceExpression(std::string_view v);  // SetExpression on an object with an expression or a program
    // Stores a copy of v as the expression (none for the empty text); the
    // copy keeps every byte, and as a C string the pattern ends at its first
    // NUL. A rule's mask is short: it usually fits in the object.
    void CopyExpression(std::string_view v) {
        if (v.empty()) return;
        FExpressionText = v.size() < sizeof FExpressionInline ? FExpressionInline : new char[v.size() + 1];
        std::memcpy(FExpressionText, v.data(), v.size());
        FExpressionText[v.size()] = '\0';
    }

    // ----- compiler (LexRegexCompiler.cpp, LexRegexAtoms.cpp, LexRegexHints.cpp)
    // Every parse step returns the first node it emitted, or null (false)
    // after an error (only reached when a derived RaiseError returns), and
    // its parse flags (FlagHasWidth, FlagSimple, FlagStartsWithRepeat).
    struct TClassSet;
    struct TClassSetUtf8;
    bool CompilePattern(const char* pattern);
    std::uint8_t* ParseReg(bool group, int& flags);
    std::uint8_t* ParseBranch(int& flags, bool top);
    std::uint8_t* ParsePiece(int& flags);
    std::uint8_t* ParseRepeat(std::uint8_t* x, int atomFlags, int& flags);
    std::uint8_t* ParseAtom(int& flags);
    // The atoms that read code points in Utf8 mode (a literal run, '.', a
    // class, an escape), out of line: node and flags come back together.
    struct TParsedAtom {
        std::uint8_t* Node;
        int Flags;
    };
    TParsedAtom ParseAtomUtf8(std::uint8_t kind);
    std::uint8_t* ParseFoldedRun(char32_t c, int& flags);
    std::uint8_t* ParseParen(int& flags);
    // The atom dispatch of a text mode: what each pattern byte starts (the
    // Utf8 table sends text, '.', '[' and '\\' to the readers of code
    // points).
    static const std::uint8_t* AtomKindTable(TTextMode mode);
    bool ParseBraceNumber(const char* digits, const char* end, std::int32_t& value);
    // The repeat forms over the atom x ... end (its chain's last node).
    void EmitStarForm(std::uint8_t* x, std::uint8_t* end);
    void EmitPlusForm(std::uint8_t* x, std::uint8_t* end);
    void EmitOptionForm(std::uint8_t* x, std::uint8_t* end);
    void EmitCompactRepeat(std::uint8_t* x, Op op);
    void EmitBraces(std::uint8_t* x, Op op, std::int32_t min, std::int32_t max);
    void EmitLoop(std::uint8_t* x, std::uint8_t* end, Op op, std::int32_t min, std::int32_t max);
    template <bool Utf8> std::uint8_t* ParseClass(int& flags);
    std::uint8_t* ParseEscape(int& flags);
    std::uint8_t* ParseEscapeUtf8(int& flags);
    std::uint8_t* EmitLiteral(Op op, const char* text, int length);
    std::uint8_t* ParseExtendedFiller();
    std::uint8_t* ParseLiteralRun(int& flags);
    std::uint8_t* ParseLiteralRunUtf8(int& flags);
    bool CheckUtf8(const char* from, const char* to);  // else 130 at the first ill-formed sequence
    void FinishClass(std::uint8_t* node, const TClassSet& set, bool fold, bool negated);
    bool FinishClassUtf8(std::uint8_t* node, TClassSetUtf8& set, bool fold, bool widen, bool negated);
    void EmitClassOperand(std::uint8_t* node, const std::uint8_t* members, const std::uint8_t* first, int count,
                          bool negated);
    // Utf8: one code point as a literal node, or under i as the ANYOFU set
    // of its case orbit when that reaches beyond an ASCII letter pair.
    std::uint8_t* EmitCodePoint(char32_t c, int& flags);
    std::uint8_t* EmitCaseOrbit(char32_t c);
    bool EmitUnicodeSetNode(std::uint8_t* node, Op op, const TUnicodeSetBuilder& set, const std::uint8_t* ascii);
    void EmitSmallSet(std::uint8_t* node, Op op, const std::uint8_t* ascii, const char32_t* members, int count);
    template <bool Utf8> int UnescapeChar();  // the code, or -1 after an error
    template <bool Utf8> int ReadClassChar();  // the code, or -1 after an error
    bool LineAwareAnchors() const;

    // Emitting (inline: every parse level calls them, in both passes). In
    // the size pass they only count; the size saturates at INT32_MAX instead
    // of overflowing, and CompilePattern then refuses the pattern as too big.
    // Sizing: the pass only counts (the size pass, or a pass that ran out of
    // room), every node it returns is the sink, and nothing is linked.
    bool Sizing() const { return FParse.Counting; }
    void GrowSize(std::int32_t n) { FProgramSize = (FProgramSize > INT32_MAX - n) ? INT32_MAX : FProgramSize + n; }
    // False when n more bytes fit the buffer being written. Else (always in
    // the size pass, where FParse.EmitPos and FParse.EmitLimit both point at the sink)
    // it counts n bytes and writes nothing: a pass that runs out of room
    // goes on counting only (CompilePattern then starts over with a size
    // pass), so nothing is written past FParse.EmitLimit.
    bool CountOnly(std::int32_t n) {
        if (FParse.EmitLimit - FParse.EmitPos >= n) [[likely]]
            return false;
        CountBytes(n);
        return true;
    }
    void CountBytes(std::int32_t n);  // the slow path: from here on the pass only counts
    std::uint8_t* AppendNode(Op op) {
        if (CountOnly(NodeHeaderSize)) return FParse.EmitPos;
        std::uint8_t* node = FParse.EmitPos;
        *node = static_cast<std::uint8_t>(op);
        SetNextOffset(node, 0);
        FParse.EmitPos += NodeHeaderSize;
        return node;
    }
    void AppendByte(std::uint8_t b) {
        if (!CountOnly(1)) *FParse.EmitPos++ = b;
    }
    void AppendInt32(std::int32_t v) {
        if (CountOnly(4)) return;
        WriteInt32(FParse.EmitPos, v);
        FParse.EmitPos += 4;
    }
    void InsertNodeBefore(Op op, std::uint8_t* operand, std::int32_t size) {
        if (!CountOnly(size)) MoveInNode(op, operand, size);
    }
    // Linking: node leads to target (the emit pass only).
    static void Link(std::uint8_t* node, std::uint8_t* target) {
        SetNextOffset(node, static_cast<std::int32_t>(target - node));
    }
    // The last node of a chain (`end`, whose next is still 0) leads to
    // target. Nothing to do in the size pass, where every node is the sink.
    void LinkEnd(std::uint8_t* end, std::uint8_t* target) {
        if (!Sizing()) Link(end, target);
    }
    void MoveInNode(Op op, std::uint8_t* operand, std::int32_t size);
    // The rule that makes a literal of the top chain the required one, for
    // the parse's notes and for the walk over an installed program alike:
    // after a leading repeat any literal of one character or more; else
    // only a caseless one of two or more whose first character has no other
    // case (a match may start with either case of a letter, but this one
    // must be there as it is). The longest wins, the later among equals.
    bool MayBeRequiredLiteral(bool ci, bool afterRepeat, char first) const {
        return afterRepeat || (ci && OtherCase(first) == first);
    }
    static bool LongEnoughLiteral(bool afterRepeat, std::int32_t length, std::int32_t best) {
        return length >= (afterRepeat ? 1 : 2) && length >= best;
    }
    void NoteTopLiteral(const std::uint8_t* node, bool afterRepeat);

    void DeriveHints(bool checkProgram = false);
    void DerivePrefixSets();
    void DeriveLaterLiteralCI(TNode first);
    struct TPrefixWalk;  // LexRegexHints.cpp
    bool PrefixFitsAt(const char* p);
    // Whether prefix set k's refusal of p[k] stands. In a Utf8 program (wide)
    // the sets may come from nodes that take characters of several bytes
    // (ANYOFU, ANYU ...): set k holds for p[k] only while p[0] .. p[k-1]
    // are ASCII, so a position with a byte from 0x80 on before the set that
    // refuses it is still tried. (Every Utf8 program rather than those with
    // such a node: tracking the nodes cost the Ansi walk 5 to 7
    // instructions per fresh rule application.)
    static bool PrefixRefuses(bool wide, const char* p, int k) {
        if (wide)
            for (int j = 0; j < k; ++j)
                if (static_cast<std::uint8_t>(p[j]) >= 0x80) return false;
        return true;
    }
    // Inlined into ExecPos by force: GCC left it out of line once the Utf8
    // search detour had gone (+18 per rule application in both Ansi flows,
    // bench/callgrind.sh).
    [[gnu::always_inline]] inline bool ScanFrom(const char* start);
    bool ScanFirstChar(const char* start);
    bool ScanLineStarts(const char* start);
    [[gnu::noinline]] bool ExecEveryPosition(const char* start);
    bool PlainScanWouldTry(const char* start) const;
    bool WalkStartCharSet() const;
    template <typename TTake>
    bool WalkStartNodes(TTake take) const;
    bool WalkStartChain() const;
    bool CanBeginWith(const char* at, int n, char32_t c) const;
    int AddStartChars(TNode node, std::uint8_t* set) const;
    [[gnu::noinline]] static int AddUtf8StartChars(TNode node, std::uint8_t* set);
    static int FoldedLiteralFirst(TNode node, char32_t& c);
    void ClearHints();
    bool LineBreaksAreCRLF() const;

    // ----- matcher and substitution (LexRegexMatcher.cpp, LexRegexSubst.cpp)
    // MatchPrim keeps its choice points and undo records in FMatch.Records, not
    // on the machine stack, so a search uses a fixed amount of stack however
    // long the input; the records are capped (1016) and the work is capped
    // by the step budget (1017).
    bool SlotSet(int slot) const;
    bool CompileIfNeeded();
    std::string ReplaceFromMatch(std::string_view input, std::string_view replacement, bool expand);
    struct TSharedBudget;  // LexRegexSubst.cpp
    std::string_view SlotText(std::int64_t slot) const;  // the text of a set slot, else empty
    bool MatchAt(const char* pos);
    bool MatchPrim(const std::uint8_t* node);
    class TMatchRun;  // one run of MatchPrim: its position, its records, a step per node family
    std::int32_t RegRepeat(const std::uint8_t* operand, std::int32_t max);
    std::int32_t RepeatBackref(int group, bool ci, std::int32_t max);
    bool MustStringFrom(const char* start) const;
    bool MustStringCIFrom(const char* start) const;
    // Asked once per program: kept out of the search, whose every call it
    // would cost a saved register (0.5 % of a kept rule's search,
    // bench/callgrind.sh ours-cached).
    [[gnu::noinline]] bool OnlyFirstPositionCounts() const;
    bool LineStartAt(const char* p) const;
    bool LineEndAt(const char* p) const;
    bool WordBoundaryAt(const char* p) const;
    // ----- the Utf8 mode's side of the matcher (LexRegexMatcher.cpp)
    bool WordBoundaryAtUtf8(const char* p) const;
    struct TNotLineBreak;  // the test of ANYMLU
    TNotLineBreak NotLineBreak() const;
    std::int32_t RegRepeatUtf8(const std::uint8_t* operand, std::int32_t max, std::int32_t limit);
    std::int32_t RepeatBackrefFold(int group, std::int32_t max);
    template <class TTest>
    std::int32_t RepeatChars(const TTest& test, std::int32_t limit);
    bool Utf8Program() const { return (FProgramModifiers & ModTextUtf8) != 0; }
    bool ScanRuns(const char* start);
    [[gnu::noinline]] bool TryEveryCharacter(const char* start);
    // For MatchAt's empty match: true (and the slots cleared) when refused.
    [[gnu::noinline]] bool EmptyMatchRefused();

    // ----- match state: the running or last search (LexRegexMatcher.cpp,
    // LexRegexSubst.cpp)
    static constexpr int InlineRecordWords = 64;
    struct TMatchState {
        // Only the slots below SlotsInUse are ever read (SlotStart, SlotEnd):
        // a new object leaves the rest unwritten (writing them would cost 2 %
        // of the fresh flow, bench/callgrind.sh).
        const char* GroupStart[GroupSlots];
        const char* GroupEnd[GroupSlots];
        std::int32_t LoopStack[LoopStackSize + 1] = {};  // indexed 1..LoopStackSize
        std::int32_t LoopDepth = 0;

        // The input of the running search (ExecPos sets them, MatchAt InputPos).
        const char* InputPos = nullptr;
        const char* InputStart = nullptr;
        const char* InputEnd = nullptr;

        // The records of the running MatchPrim: first in the object's own area,
        // so that most searches of a fresh object allocate nothing; once that is
        // too small, in Backtrack, which is kept for reuse.
        std::intptr_t InlineRecords[InlineRecordWords];
        std::intptr_t* Records = InlineRecords;
        std::size_t RecordWords = InlineRecordWords;
        std::vector<std::intptr_t> Backtrack;
        std::int64_t StepBudget = 0;            // the budget of the running search or ReplaceAll
        std::int64_t StepsLeft = 0;
        // The slots below SlotsInUse hold a position or null; the others read
        // as unset. OPEN, CLOSE and a match raise it past each slot they write
        // and null the slots they pass (UseSlotsUpTo), so clearing the slots
        // is lowering it. Nulling all 15 pairs at each input and search instead
        // would cost 15 % of the fresh flow and 44 % of the cached one.
        int SlotsInUse = 0;
        bool BudgetShared = false;              // ReplaceAll: its searches draw on one budget
        bool SearchAborted = false;             // 1016 or 1017 was raised (and a derived RaiseError returned)
        bool SlotsCleared = false;              // the running search has cleared the group slots
    } FMatch;
    std::size_t FInputLength = 0;            // text length in FInputBuffer (up to its NUL)
    std::size_t FInputCapacity = 0;          // bytes of FInputBuffer
    std::int64_t FMatchStepLimit = DefaultMatchStepLimit;
    // A search other than the hinted one: SetTryEveryPosition, one test in
    // ExecPos.
    static constexpr std::uint8_t DetourEveryPosition = 1;
    std::uint8_t FSearchDetour = 0;
    void ClearSlots() { FMatch.SlotsInUse = 0; }
    void UseSlotsUpTo(int slot) {
        for (; FMatch.SlotsInUse <= slot; ++FMatch.SlotsInUse) FMatch.GroupStart[FMatch.SlotsInUse] = FMatch.GroupEnd[FMatch.SlotsInUse] = nullptr;
    }
    // A slot's ends, null when unset; slot is below GroupSlots.
    const char* SlotStart(int slot) const { return slot < FMatch.SlotsInUse ? FMatch.GroupStart[slot] : nullptr; }
    const char* SlotEnd(int slot) const { return slot < FMatch.SlotsInUse ? FMatch.GroupEnd[slot] : nullptr; }
};

// One rule applied to one name: the new text with the 1-based position and
// length of the first match, or the empty text with 0 and 0. Never throws.
std::string ApplyRenameRule(std::string_view mask, std::string_view value,
                            std::string_view name, int& pos, int& len);
// The same with pattern, template and name read in the given text mode (the
// 5-argument form is TTextMode::Ansi). Positions and lengths are bytes.
std::string ApplyRenameRule(std::string_view mask, std::string_view value, std::string_view name,
                            int& pos, int& len, TTextMode mode);

// The rewriting ApplyRenameRule applies before it uses a rule: of the mask
// (toDollar false) and of the value (toDollar true). For callers that keep
// a rule's compiled object between names and must treat it alike.
std::string RewriteBackslashes(std::string_view text, bool toDollar);

}  // namespace lexishift
