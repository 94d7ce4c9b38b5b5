// The engine's error codes and their message texts, and RaiseError: every
// failure of the engine ends up here and leaves as an ELexRegex. Codes below
// 1000 are pattern errors and carry " (pos N)", N being the parse cursor's
// offset in the pattern (0 outside a compilation). The texts are relied on by
// callers, old misspellings included. Covered by tests/regex/ObjectTest.cpp.
#include "regex/LexRegex.h"

namespace lexishift {

namespace {

// Pairs a code with its text. The rows are looked up by the code they hold and not by their place
// in the table, so the gaps in the numbering need no filler rows.
struct TErrorRow {
    TLexRegexError Code;
    // Points at a string literal, which lives as long as the program: nothing owns or frees it,
    // and the table can be constexpr.
    const char* Text;
};

// A new code needs a row here, or ErrorText gives it the fallback text. Each code has one row; if
// one were entered twice, the earlier row would win. In the text of 126 the literal is split
// between its two question marks on purpose: joined, they would form a trigraph with the quote
// that follows, which a compiler that honours trigraphs turns into '^'.
constexpr TErrorRow ErrorTable[] = {
    {ErrNone, "No errors"},
    {ErrNullArgument, "TLexRegex(comp): Null Argument"},                                            // 100
    {ErrRegexpTooBig, "TLexRegex(comp): Regexp Too Big"},                                           // 101
    {ErrTooManyGroups, "TLexRegex(comp): ParseReg Too Many ()"},                                    // 102
    {ErrUnmatchedOpenParen, "TLexRegex(comp): ParseReg Unmatched ()"},                              // 103
    {ErrUnmatchedCloseParen, "TLexRegex(comp): ParseReg Unmatched ()"},                             // 104, same text as 103
    {ErrJunkOnEnd, "TLexRegex(comp): ParseReg Junk On End"},                                        // 105
    {ErrOperandCouldBeEmpty, "TLexRegex(comp): *+ Operand Could Be Empty"},                         // 106
    {ErrNestedRepeat, "TLexRegex(comp): Nested *?+"},                                               // 107
    {ErrBadHexDigit, "TLexRegex(comp): Bad Hex Digit"},                                             // 108
    {ErrInvalidRange, "TLexRegex(comp): Invalid [] Range"},                                         // 109
    {ErrClassTrailingBackslash, "TLexRegex(comp): Parse Atom Trailing \\"},                         // 110
    {ErrNoHexCode, "TLexRegex(comp): No Hex Code After \\x"},                                       // 111
    {ErrHexCodeTooBig, "TLexRegex(comp): Hex Code After \\x Is Too Big"},                           // 112
    {ErrUnmatchedBracket, "TLexRegex(comp): Unmatched []"},                                         // 113
    {ErrInternalUrp, "TLexRegex(comp): Internal Urp"},                                              // 114
    {ErrRepeatFollowsNothing, "TLexRegex(comp): ?+*{ Follows Nothing"},                             // 115
    {ErrTrailingBackslash, "TLexRegex(comp): Trailing \\"},                                         // 116
    {ErrAtomInternalDisaster, "TLexRegex(comp): RarseAtom Internal Disaster"},                      // 119 sic
    {ErrBracesArgTooBig, "TLexRegex(comp): BRACES Argument Too Big"},                               // 122
    {ErrBraceMinAboveMax, "TLexRegex(comp): BRACE Min Param Greater then Max"},                     // 124 sic
    {ErrUnclosedComment, "TLexRegex(comp): Unclosed (?#Comment)"},                                  // 125
    {ErrComplexBraces, "TLexRegex(comp): If you want take part in beta-testing BRACES '{min,max}' and "  // 126 sic
          "non-greedy ops '*?', '+?', '?" "?' for complex cases - enable the complex braces option"},
    {ErrUnrecognizedModifier, "TLexRegex(comp): Urecognized Modifier"},                             // 127 sic
    {ErrBadLinePairedSeparator, "TLexRegex(comp): LinePairedSeparator must countain two different chars or no chars at all"},  // 128 sic
    {ErrInvalidUtf8, "TLexRegex(comp): Invalid UTF-8 Sequence"},                                   // 130
    {ErrCodePointOutOfRange, "TLexRegex(comp): Code Point Out Of Range"},                           // 131
    {ErrRegRepeatMisused, "TLexRegex(exec): RegRepeat Called Inappropriately"},                     // 1000
    {ErrMemoryCorruption, "TLexRegex(exec): MatchPrim Memory Corruption"},                          // 1001
    {ErrCorruptedPointers, "TLexRegex(exec): MatchPrim Corrupted Pointers"},                        // 1002
    {ErrExpressionNotAssigned, "TLexRegex(exec): Not Assigned Expression Property"},                // 1003
    {ErrCorruptedProgram, "TLexRegex(exec): Corrupted Program"},                                    // 1004
    {ErrNoInputString, "TLexRegex(exec): No Inpit String Specified"},                               // 1005 sic
    {ErrOffsetNotPositive, "TLexRegex(exec): Offset Must Be Greater Then 0"},                       // 1006 sic
    {ErrExecNextWithoutExec, "TLexRegex(exec): ExecNext Without Exec[Pos]"},                        // 1007
    {ErrGetInputWithoutInput, "TLexRegex(exec): GetInputString Without InputString"},               // 1008
    {ErrCorruptedOpcode, "TLexRegex(dump): Corrupted Opcode"},                                      // 1011
    {ErrLoopStackExceeded, "TLexRegex(exec): Loop Stack Exceeded"},                                 // 1014
    {ErrLoopWithoutLoopEntry, "TLexRegex(exec): Loop Without LoopEntry !"},                         // 1015
    {ErrRecursionTooDeep, "TLexRegex(exec): Recursion Too Deep"},                                   // 1016
    {ErrStepLimitExceeded, "TLexRegex(exec): Match Step Limit Exceeded"},                           // 1017
};

}  // namespace

// Builds a new string for each call, so the caller may append to it, as RaiseError does, without
// touching the table. No position is added here: asking for the text of 103 gives the bare
// message.
std::string TLexRegex::ErrorText(int code) {
    // A linear search is enough for a table this short, and it asks for no order among the rows.
    for (const TErrorRow& row : ErrorTable)
        if (row.Code == code) return row.Text;
    // A code without a row is no failure in itself: the caller still gets a text it can show.
    return "Unknown error";  // also the text of ErrBadModifierIndex
}

// Does not return: each call ends in a throw, so statements after a call to it are not reached.
void TLexRegex::RaiseError(int code) {
    // Stored before the throw, so the code can still be read from the object once the exception
    // has been caught.
    FLastErrorCode = code;
    std::string text = ErrorText(code);
    // Read once, so that the number in the text and the one in the exception agree.
    const int pos = ParseErrorPos();
    // With the cursor at 5, code 103 becomes "TLexRegex(comp): ParseReg Unmatched () (pos 5)",
    // while 1016 keeps its table text unchanged.
    if (code < FirstRunTimeError) text += " (pos " + std::to_string(pos) + ")";
    // The exception carries the position for run-time errors too, although their text leaves it
    // out.
    throw ELexRegex(text, code, pos);
}

}  // namespace lexishift
