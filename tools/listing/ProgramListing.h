// A compiled regex program as text, for people: the dump tool prints it and
// the compiler tests compare it. One notation for both:
//
//   1 BRANCH>14 | 6 EXACTLY>14 'ab' | 14 END>-
//
// Each node is its offset, its opcode's name, ">" and the offset its next
// pointer leads to ("-" for none), then its operands: a literal in quotes,
// the members of a class (of a Utf8 mode code point set, ANYOFU/ANYBUTU:
// "[Kk\x{212A}]" or "[0-9] +digit", non-ASCII as \x{H}, then the property
// flags), "min,max" of a counted repeat, "body>offset" of a loop. A program
// that breaks off mid-node ends in "corrupt at <offset>".
// Bytes outside the printable ASCII range (and the backslash) are written
// \xNN.
// Covered by tests/regex (CompilerTest, AtomsTest, ObjectTest compare
// listings) and the lexdump_listing test.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lexishift::listing {

struct TListingOptions {
    // Written between two nodes: " | " keeps the listing on one line, "\n"
    // gives each node a line of its own.
    std::string_view Separator = " | ";
    // Fixed-width columns, "   74  EOLML      -> 79", for reading long
    // listings one node a line.
    bool Columns = false;
    // Also where the operand of STAR, PLUS, BRANCH and BRACES and the body
    // of LOOPENTRY begin ("operand>19"), which the node itself does not say.
    bool OperandOffsets = false;
};

std::string ProgramListing(std::string_view program, const TListingOptions& options = {});

// One byte: itself when printable ASCII (not space or backslash), else \xNN.
std::string ByteText(int c);

// Members of a 32-byte set, runs of three or more as ranges: "0-9A-Z_a-z";
// "" for the empty set.
std::string SetText(const std::uint8_t* set);

// Number of members of a 32-byte set.
int SetCount(const std::uint8_t* set);

}  // namespace lexishift::listing
