// Helpers of the compiler suites: compile a pattern with modifier letters,
// show a program as hex bytes or as a one-line node listing.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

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

inline std::string Member(int c) {
    char cell[8];
    if (c > 32 && c < 127 && c != '\\')
        std::snprintf(cell, sizeof cell, "%c", c);
    else
        std::snprintf(cell, sizeof cell, "\\x%02x", c);
    return cell;
}

// Members of a 32-byte set, runs of 3 or more written as ranges: "0-9A-Z_a-z".
inline std::string SetText(const std::uint8_t* set) {
    std::string out;
    for (int c = 0; c < 256;) {
        if (!SetHas(set, static_cast<std::uint8_t>(c))) {
            ++c;
            continue;
        }
        int end = c;
        while (end + 1 < 256 && SetHas(set, static_cast<std::uint8_t>(end + 1))) ++end;
        out += Member(c);
        if (end - c >= 2) out += "-" + Member(end);
        else if (end > c) out += Member(end);
        c = end + 1;
    }
    return out;
}

// Nodes in memory order: "off NAME>target operand", joined by " | ".
// Operands: literals in quotes, class members, min,max and the loop body target.
inline std::string Listing(std::string_view bytes) {
    const auto* program = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const int size = static_cast<int>(bytes.size());
    std::string out;
    for (int at = 1; at < size;) {
        const std::uint8_t* node = program + at;
        const int length = NodeSize(node, size - at);
        if (length == 0) return out + " | corrupt at " + std::to_string(at);
        if (!out.empty()) out += " | ";
        const std::int32_t next = NextOffset(node);
        out += std::to_string(at) + " " + OpName(*node) + ">" + (next ? std::to_string(at + next) : "-");
        switch (OpAt(node)) {
        case Op::EXACTLY:
        case Op::EXACTLYCI: {
            out += " '";
            for (const std::uint8_t* p = node + 5; *p; ++p) out += Member(*p);
            out += "'";
            break;
        }
        case Op::ANYOF3:
        case Op::ANYBUT3: out += " " + Member(node[5]) + Member(node[6]) + Member(node[7]); break;
        case Op::ANYOFSET: out += " " + SetText(node + 5); break;
        case Op::BACKREF:
        case Op::BACKREFCI: out += " " + std::to_string(node[5]); break;
        case Op::BRACES:
        case Op::BRACESNG:
            out += " " + std::to_string(ReadInt32(node + 5)) + "," + std::to_string(ReadInt32(node + 9));
            break;
        case Op::LOOP:
        case Op::LOOPNG:
            out += " " + std::to_string(ReadInt32(node + 5)) + "," + std::to_string(ReadInt32(node + 9)) +
                   " body>" + std::to_string(at + ReadInt32(node + 13));
            break;
        default: break;
        }
        at += length;
    }
    return out;
}

}  // namespace lexishift::testing
