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

// The first node of the only alternative of a compiled pattern, as "NAME
// operand" (the listing without its offset and target).
inline std::string FirstNode(std::string_view pattern, std::string_view modifiers = "",
                             TTextMode mode = TTextMode::Ansi) {
    TLexRegex re;
    re.SetTextMode(mode);
    Compile(re, pattern, modifiers);
    const std::string listing = Listing(re.ProgramBytes());
    const auto start = listing.find(" | 6 ");
    const auto end = listing.find(" | ", start + 1);
    std::string node = listing.substr(start + 5, end - start - 5);
    const auto arrow = node.find('>');
    const auto space = node.find(' ', arrow);
    return node.substr(0, arrow) + (space == std::string::npos ? "" : node.substr(space));
}

// What compiling a pattern that must fail gives: "code at pos", with a
// note where the message is not the code's text and position or where a
// program is left behind; "compiled: <listing>" when it compiles.
inline std::string CompileError(std::string_view pattern, std::string_view modifiers = "",
                                TTextMode mode = TTextMode::Ansi) {
    TLexRegex re;
    re.SetTextMode(mode);
    try {
        Compile(re, pattern, modifiers);
        return "compiled: " + Listing(re.ProgramBytes());
    } catch (const ELexRegex& e) {
        std::string out = std::to_string(e.ErrorCode) + " at " + std::to_string(e.ErrorPos);
        if (e.what() != re.ErrorText(e.ErrorCode) + " (pos " + std::to_string(e.ErrorPos) + ")")
            out += ", message \"" + std::string(e.what()) + "\"";
        if (!re.ProgramBytes().empty()) out += ", a program left";
        return out;
    }
}

}  // namespace lexishift::testing
