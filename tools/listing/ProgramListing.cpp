// Program listings: see ProgramListing.h. Node sizes and operand places
// come from the encoding table (regex/LexRegexProgram.h).
#include "listing/ProgramListing.h"

#include <cstdio>

#include "regex/LexRegex.h"
#include "regex/LexRegexUnicodeSet.h"

namespace lexishift::listing {

namespace {

// Offsets are printed in decimal, counted from the start of the program, so the magic byte is 0
// and the first node is 1.
std::string Offset(int at) { return std::to_string(at); }

// The operands of one node of `length` bytes, each after a space; "" for a
// node without any.
std::string Operands(const std::uint8_t* node, int length, int at, const TListingOptions& options) {
    const std::uint8_t* operand = Operand(node);
    // A lambda so that the two 32-bit counts are read only for the counted repeat opcodes; other
    // nodes hold different data at those places.
    const auto counts = [&] {
        return " " + std::to_string(ReadInt32(node + RepeatMinOffset)) + "," +
               std::to_string(ReadInt32(node + RepeatMaxOffset));
    };
    // `offset` is relative to the node; adding `at` makes it a program offset comparable with the
    // printed targets.
    const auto operandAt = [&](const char* label, int offset) {
        return options.OperandOffsets ? std::string(" ") + label + ">" + Offset(at + offset) : std::string();
    };
    std::string out;
    switch (OpAt(node)) {
    case Op::EXACTLY:
    case Op::EXACTLYCI:
    case Op::EXACTLYCIU:
        out = " '";
        // The literal has no stored length here: a zero byte ends it.
        for (const std::uint8_t* p = operand; *p; ++p) out += ByteText(*p);
        out += "'";
        break;
    case Op::ANYOF3:
    case Op::ANYBUT3:
        out = " ";
        for (int i = 0; i < SmallSetMembers; ++i) out += ByteText(operand[i]);
        break;
    case Op::ANYOFSET: out = " " + SetText(operand); break;
    case Op::ANYOFU:
    case Op::ANYBUTU:
        // The set's size is checked against the bytes left in the node first, so UnicodeSetText
        // runs only on an operand that fits.
        out = UnicodeSetOperandSize(operand, length - OperandOffset) ? " " + UnicodeSetText(operand) : " (damaged set)";
        break;
    case Op::BACKREF:
    case Op::BACKREFCI:
    case Op::BACKREFCIU: out = " " + std::to_string(operand[0]); break;
    case Op::BRACES:
    case Op::BRACESNG: out = counts() + operandAt("operand", BracesOperandOffset); break;
    case Op::LOOP:
    // The body offset is stored in the node relative to its start, so it is printed whatever
    // OperandOffsets says.
    case Op::LOOPNG: out = counts() + " body>" + Offset(at + ReadInt32(node + LoopBodyOffset)); break;
    case Op::STAR:
    case Op::STARNG:
    case Op::PLUS:
    case Op::PLUSNG:
    case Op::BRANCH: out = operandAt("operand", OperandOffset); break;
    case Op::LOOPENTRY: out = operandAt("body", OperandOffset); break;
    default: break;
    }
    return out;
}

}  // namespace

std::string ByteText(int c) {
    // For a byte value the longest text is \xNN, four characters plus the terminator.
    char cell[8];
    if (c > 32 && c < 127 && c != '\\')
        std::snprintf(cell, sizeof cell, "%c", c);
    else
        std::snprintf(cell, sizeof cell, "\\x%02x", c);
    return cell;
}

std::string SetText(const std::uint8_t* set) {
    std::string out;
    // No step in the header: each pass moves `c` itself, past one non-member or past a whole run.
    for (int c = 0; c < 256;) {
        if (!SetHas(set, static_cast<std::uint8_t>(c))) {
            ++c;
            continue;
        }
        int end = c;
        while (end + 1 < 256 && SetHas(set, static_cast<std::uint8_t>(end + 1))) ++end;
        out += ByteText(c);
        // `end` is the run's last member: 0 to 9 gives "0-9", a and b give "ab", a alone gives
        // "a".
        if (end - c >= 2)
            out += "-" + ByteText(end);
        else if (end > c)
            out += ByteText(end);
        c = end + 1;
    }
    return out;
}

int SetCount(const std::uint8_t* set) {
    int count = 0;
    for (int c = 0; c < 256; ++c) count += SetHas(set, static_cast<std::uint8_t>(c)) ? 1 : 0;
    return count;
}

std::string ProgramListing(std::string_view program, const TListingOptions& options) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(program.data());
    const int size = static_cast<int>(program.size());
    std::string out;
    // Offset 0 holds the program's magic byte; the first node follows it.
    for (int at = 1; at < size;) {
        const std::uint8_t* node = bytes + at;
        // Passing the bytes left lets a node that breaks off be reported as 0, which must end the
        // walk because `at` would no longer advance.
        const int length = NodeSize(node, size - at);
        if (length == 0) return out + std::string(options.Separator) + "corrupt at " + Offset(at);
        if (!out.empty()) out += options.Separator;
        const std::int32_t next = NextOffset(node);
        // The next pointer is relative: 13 in the node at 1 prints as 14, and 0 means no target.
        const std::string target = next ? Offset(at + next) : "-";
        const std::string operands = Operands(node, length, at, options);
        if (options.Columns) {
            char head[64];
            // Without operands the target is not padded, which avoids trailing spaces.
            if (operands.empty())
                std::snprintf(head, sizeof head, "  %5d  %-10s -> %s", at, OpName(*node), target.c_str());
            else
                std::snprintf(head, sizeof head, "  %5d  %-10s -> %-6s", at, OpName(*node), target.c_str());
            out += head;
        } else {
            out += Offset(at) + " " + OpName(*node) + ">" + target;
        }
        out += operands;
        // Steps by node size, not by the next pointer, so nodes appear in storage order,
        // alternatives and loop bodies included.
        at += length;
    }
    return out;
}

}  // namespace lexishift::listing
