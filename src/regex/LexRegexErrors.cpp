// The engine's error codes and their message texts, and RaiseError: every
// failure of the engine ends up here and leaves as an ELexRegex. Codes below
// 1000 are pattern errors and carry " (pos N)", N being the parse cursor's
// offset in the pattern (0 outside a compilation). The texts are relied on by
// callers, old misspellings included. Covered by tests/regex/ObjectTest.cpp.
#include "regex/LexRegex.h"

namespace lexishift {

namespace {

struct TErrorRow {
    int Code;
    const char* Text;
};

constexpr TErrorRow ErrorTable[] = {
    {0, "No errors"},
    {100, "TLexRegex(comp): Null Argument"},                        // 100
    {101, "TLexRegex(comp): Regexp Too Big"},                       // 101
    {102, "TLexRegex(comp): ParseReg Too Many ()"},                 // 102
    {103, "TLexRegex(comp): ParseReg Unmatched ()"},                // 103
    {104, "TLexRegex(comp): ParseReg Unmatched ()"},                // 104, same text as 103
    {105, "TLexRegex(comp): ParseReg Junk On End"},                 // 105
    {106, "TLexRegex(comp): *+ Operand Could Be Empty"},            // 106
    {107, "TLexRegex(comp): Nested *?+"},                           // 107
    {108, "TLexRegex(comp): Bad Hex Digit"},                        // 108
    {109, "TLexRegex(comp): Invalid [] Range"},                     // 109
    {110, "TLexRegex(comp): Parse Atom Trailing \\"},               // 110
    {111, "TLexRegex(comp): No Hex Code After \\x"},                // 111
    {112, "TLexRegex(comp): Hex Code After \\x Is Too Big"},        // 112
    {113, "TLexRegex(comp): Unmatched []"},                         // 113
    {114, "TLexRegex(comp): Internal Urp"},                         // 114
    {115, "TLexRegex(comp): ?+*{ Follows Nothing"},                 // 115
    {116, "TLexRegex(comp): Trailing \\"},                          // 116
    {119, "TLexRegex(comp): RarseAtom Internal Disaster"},          // 119 sic
    {122, "TLexRegex(comp): BRACES Argument Too Big"},              // 122
    {124, "TLexRegex(comp): BRACE Min Param Greater then Max"},     // 124 sic
    {125, "TLexRegex(comp): Unclosed (?#Comment)"},                 // 125
    {126, "TLexRegex(comp): If you want take part in beta-testing BRACES '{min,max}' and "  // 126 sic
          "non-greedy ops '*?', '+?', '?" "?' for complex cases - enable the complex braces option"},
    {127, "TLexRegex(comp): Urecognized Modifier"},                 // 127 sic
    {128, "TLexRegex(comp): LinePairedSeparator must countain two different chars or no chars at all"},  // 128 sic
    {1000, "TLexRegex(exec): RegRepeat Called Inappropriately"},    // 1000
    {1001, "TLexRegex(exec): MatchPrim Memory Corruption"},         // 1001
    {1002, "TLexRegex(exec): MatchPrim Corrupted Pointers"},        // 1002
    {1003, "TLexRegex(exec): Not Assigned Expression Property"},    // 1003
    {1004, "TLexRegex(exec): Corrupted Program"},                   // 1004
    {1005, "TLexRegex(exec): No Inpit String Specified"},           // 1005 sic
    {1006, "TLexRegex(exec): Offset Must Be Greater Then 0"},       // 1006 sic
    {1007, "TLexRegex(exec): ExecNext Without Exec[Pos]"},          // 1007
    {1008, "TLexRegex(exec): GetInputString Without InputString"},  // 1008
    {1011, "TLexRegex(dump): Corrupted Opcode"},                    // 1011
    {1014, "TLexRegex(exec): Loop Stack Exceeded"},                 // 1014
    {1015, "TLexRegex(exec): Loop Without LoopEntry !"},            // 1015
    {1016, "TLexRegex(exec): Recursion Too Deep"},                  // 1016
    {1017, "TLexRegex(exec): Match Step Limit Exceeded"},           // 1017
};

}  // namespace

std::string TLexRegex::ErrorText(int code) {
    for (const TErrorRow& row : ErrorTable)
        if (row.Code == code) return row.Text;
    return "Unknown error";  // also the text of 1013, a bad modifier index
}

void TLexRegex::RaiseError(int code) {
    FLastErrorCode = code;
    std::string text = ErrorText(code);
    const int pos = ParseErrorPos();
    if (code < 1000) text += " (pos " + std::to_string(pos) + ")";
    throw ELexRegex(text, code, pos);
}

}  // namespace lexishift
