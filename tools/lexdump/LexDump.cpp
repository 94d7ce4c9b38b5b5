// lexdump: compiles a pattern as the rename rules do and prints the program
// as hex bytes and as a node listing (offset, opcode, next target,
// operands), then the search hints and the start-character set.
//
//   lexdump PATTERN [MODIFIERS ...]
//
// Each MODIFIERS argument is modifier letters applied to the defaults
// (r, s, g on): "i", "m", "im", "-g", "x-s" ... On a syntax error it prints
// the engine's message and exits with 1; bad arguments exit with 2.
// Smoke-run by scripts/main.sh.
#include <cstdio>
#include <string>
#include <string_view>

#include "regex/LexRegex.h"

namespace {

using namespace lexishift;

std::string CharText(int c) {
    char cell[8];
    if (c > 32 && c < 127 && c != '\\')
        std::snprintf(cell, sizeof cell, "%c", c);
    else
        std::snprintf(cell, sizeof cell, "\\x%02x", c);
    return cell;
}

std::string SetText(const std::uint8_t* set) {
    std::string out;
    int count = 0;
    for (int c = 0; c < 256;) {
        if (!SetHas(set, static_cast<std::uint8_t>(c))) {
            ++c;
            continue;
        }
        int end = c;
        while (end + 1 < 256 && SetHas(set, static_cast<std::uint8_t>(end + 1))) ++end;
        count += end - c + 1;
        out += CharText(c);
        if (end - c >= 2)
            out += "-" + CharText(end);
        else if (end > c)
            out += CharText(end);
        c = end + 1;
    }
    return (out.empty() ? std::string("(empty)") : "[" + out + "]") + " (" + std::to_string(count) + ")";
}

void PrintHex(std::string_view bytes) {
    for (std::size_t row = 0; row < bytes.size(); row += 16) {
        std::printf("  %04zx ", row);
        for (std::size_t i = row; i < row + 16 && i < bytes.size(); ++i)
            std::printf(" %02x", static_cast<unsigned char>(bytes[i]));
        std::printf("\n");
    }
}

void PrintNodes(std::string_view bytes) {
    const auto* program = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const int size = static_cast<int>(bytes.size());
    for (int at = 1; at < size;) {
        const std::uint8_t* node = program + at;
        const int length = NodeSize(node, size - at);
        if (length == 0) {
            std::printf("  %5d  corrupt opcode %d\n", at, *node);
            return;
        }
        const std::int32_t next = NextOffset(node);
        const std::string target = next ? std::to_string(at + next) : "-";
        std::string operand;
        switch (OpAt(node)) {
        case Op::EXACTLY:
        case Op::EXACTLYCI:
            operand = "\"";
            for (const std::uint8_t* p = node + 5; *p; ++p) operand += CharText(*p);
            operand += "\"";
            break;
        case Op::ANYOF3:
        case Op::ANYBUT3: operand = CharText(node[5]) + " " + CharText(node[6]) + " " + CharText(node[7]); break;
        case Op::ANYOFSET: operand = SetText(node + 5); break;
        case Op::BACKREF:
        case Op::BACKREFCI: operand = "group " + std::to_string(node[5]); break;
        case Op::BRACES:
        case Op::BRACESNG:
            operand = "{" + std::to_string(ReadInt32(node + 5)) + "," + std::to_string(ReadInt32(node + 9)) +
                      "} operand " + std::to_string(at + BracesOperandOffset);
            break;
        case Op::STAR:
        case Op::STARNG:
        case Op::PLUS:
        case Op::PLUSNG:
        case Op::BRANCH: operand = "operand " + std::to_string(at + NodeHeaderSize); break;
        case Op::LOOPENTRY: operand = "body " + std::to_string(at + NodeHeaderSize); break;
        case Op::LOOP:
        case Op::LOOPNG:
            operand = "{" + std::to_string(ReadInt32(node + 5)) + "," + std::to_string(ReadInt32(node + 9)) +
                      "} body " + std::to_string(at + ReadInt32(node + 13));
            break;
        default: break;
        }
        if (operand.empty())
            std::printf("  %5d  %-10s -> %s\n", at, OpName(*node), target.c_str());
        else
            std::printf("  %5d  %-10s -> %-6s %s\n", at, OpName(*node), target.c_str(), operand.c_str());
        at += length;
    }
}

std::string ModifierText(int bits) {
    std::string out;
    const char letters[] = "irsgmx";
    for (int i = 0; i < 6; ++i)
        if (bits & (1 << i)) out += letters[i];
    return out.empty() ? "(none)" : out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h") {
        std::fprintf(stderr, "usage: lexdump PATTERN [MODIFIER-LETTERS ...]   e.g. lexdump '^(\\d+)(.*)$' i m\n");
        return 2;
    }
    TLexRegex re;
    int bits = re.ModifierBits();
    for (int i = 2; i < argc; ++i) {
        if (!TLexRegex::ParseModifierLetters(argv[i], bits)) {
            std::fprintf(stderr, "lexdump: '%s' is not modifier letters (i r s g m x, '-' turns off)\n", argv[i]);
            return 2;
        }
    }
    try {
        for (int index = 1; index <= 6; ++index) re.SetModifierByIndex(index, (bits >> (index - 1)) & 1);
        re.SetExpression(argv[1]);
        re.EnsureCompiled();
    } catch (const ELexRegex& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }

    const std::string_view bytes = re.ProgramBytes();
    std::printf("pattern    %s\n", argv[1]);
    std::printf("modifiers  %s (bits %d)\n", ModifierText(re.ModifierBits()).c_str(), re.ModifierBits());
    std::printf("program    %zu bytes\n", bytes.size());
    PrintHex(bytes);
    std::printf("nodes\n");
    PrintNodes(bytes);
    std::printf("hints\n");
    const char first = re.FirstCharHint();
    std::printf("  FirstChar      %s\n", first ? CharText(static_cast<unsigned char>(first)).c_str() : "none");
    std::printf("  AnchoredStart  %d\n", re.AnchoredStartHint() ? 1 : 0);
    const std::string_view must = re.MustStringHint();
    std::string mustText;
    for (const char c : must) mustText += CharText(static_cast<unsigned char>(c));
    std::printf("  MustString     %s\n", must.empty() ? "none" : ("\"" + mustText + "\" (" + std::to_string(must.size()) + ")").c_str());
    std::printf("  StartCharSet   %s\n", SetText(re.StartCharSetHint()).c_str());
    return 0;
}
