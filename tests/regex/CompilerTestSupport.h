// Helpers of the compiler suites: compile a pattern with modifier letters,
// show a program as hex bytes or as a one-line node listing.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "listing/ProgramListing.h"
#include "regex/LexRegex.h"

namespace lexishift::testing {

// Modifier letters are applied to the defaults (r, s, g on), e.g. "i", "-g", "ix".
inline void ApplyModifiers(TLexRegex& re, std::string_view letters) {
    int bits = re.ModifierBits();
    if (!TLexRegex::ParseModifierLetters(letters, bits)) throw std::invalid_argument("modifier letters");
    for (int index = 1; index <= 6; ++index) re.SetModifierByIndex(index, (bits >> (index - 1)) & 1);
}

inline void Compile(TLexRegex& re, std::string_view pattern, std::string_view modifiers = "") {
    ApplyModifiers(re, modifiers);
    re.SetExpression(pattern);
    re.EnsureCompiled();
}

inline std::string Hex(std::string_view bytes) {
    std::string out;
    char cell[4];
    for (const char c : bytes) {
        std::snprintf(cell, sizeof cell, "%02x", static_cast<unsigned char>(c));
        if (!out.empty()) out += ' ';
        out += cell;
    }
    return out;
}

// Members of a 32-byte set, runs of 3 or more written as ranges: "0-9A-Z_a-z".
using listing::SetText;

// Nodes in memory order: "off NAME>target operand", joined by " | ".
// Operands: literals in quotes, class members, min,max and the loop body
// target (tools/listing/ProgramListing.h, shared with lexdump).
inline std::string Listing(std::string_view bytes) { return listing::ProgramListing(bytes); }

}  // namespace lexishift::testing
