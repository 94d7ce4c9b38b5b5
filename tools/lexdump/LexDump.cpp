// lexdump: compiles a pattern as the rename rules do and prints the program
// as hex bytes and as a node listing (tools/listing: offset, opcode, next
// target, operands), then the search hints and the start-character set.
//
//   lexdump PATTERN [MODIFIERS ...] [--utf8]
//
// Each MODIFIERS argument is modifier letters applied to the defaults
// (r, s, g on): "i", "m", "im", "-g", "x-s" ... --utf8 compiles in the Utf8
// text mode (pattern and names as UTF-8, characters as code points). On a
// syntax error it prints the engine's message and exits with 1; bad
// arguments exit with 2.
// Covered by the lexdump_listing and lexdump_error_* tests (tests/regex/compiler.cmake).
#include <cstdio>
#include <string>
#include <string_view>

#include "listing/ProgramListing.h"
#include "regex/LexRegex.h"

namespace {

using namespace lexishift;

// The start set as "[members] (count)".
std::string SetSummary(const std::uint8_t* set) {
    const std::string members = listing::SetText(set);
    return (members.empty() ? std::string("(empty)") : "[" + members + "]") + " (" +
           std::to_string(listing::SetCount(set)) + ")";
}

void PrintHex(std::string_view bytes) {
    for (std::size_t row = 0; row < bytes.size(); row += 16) {
        std::printf("  %04zx ", row);
        for (std::size_t i = row; i < row + 16 && i < bytes.size(); ++i)
            std::printf(" %02x", static_cast<unsigned char>(bytes[i]));
        std::printf("\n");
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
        std::fprintf(stderr,
                     "usage: lexdump PATTERN [MODIFIER-LETTERS ...] [--utf8]   e.g. lexdump '^(\\d+)(.*)$' i m\n");
        return 2;
    }
    TLexRegex re;
    int bits = re.ModifierBits();
    TTextMode mode = TTextMode::Ansi;
    for (int i = 2; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--utf8") {
            mode = TTextMode::Utf8;
        } else if (!TLexRegex::ParseModifierLetters(argv[i], bits)) {
            std::fprintf(stderr, "lexdump: '%s' is not modifier letters (i r s g m x, '-' turns off)\n", argv[i]);
            return 2;
        }
    }
    try {
        for (int index = 1; index <= 6; ++index) re.SetModifierByIndex(index, (bits >> (index - 1)) & 1);
        re.SetTextMode(mode);
        re.SetExpression(argv[1]);
        re.EnsureCompiled();
    } catch (const ELexRegex& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }

    const std::string_view bytes = re.ProgramBytes();
    std::printf("pattern    %s\n", argv[1]);
    std::printf("modifiers  %s (bits %d)\n", ModifierText(re.ModifierBits()).c_str(), re.ModifierBits());
    std::printf("text mode  %s\n", re.TextMode() == TTextMode::Utf8 ? "Utf8" : "Ansi");
    std::printf("program    %zu bytes\n", bytes.size());
    PrintHex(bytes);
    std::printf("nodes\n");
    listing::TListingOptions options;
    options.Separator = "\n";
    options.Columns = true;
    options.OperandOffsets = true;
    std::printf("%s\n", listing::ProgramListing(bytes, options).c_str());
    std::printf("hints\n");
    const char first = re.FirstCharHint();
    std::printf("  FirstChar      %s\n", first ? listing::ByteText(static_cast<unsigned char>(first)).c_str() : "none");
    std::printf("  AnchoredStart  %d\n", re.AnchoredStartHint() ? 1 : 0);
    const std::string_view must = re.MustStringHint();
    std::string mustText;
    for (const char c : must) mustText += listing::ByteText(static_cast<unsigned char>(c));
    std::printf("  MustString     %s\n", must.empty() ? "none" : ("\"" + mustText + "\" (" + std::to_string(must.size()) + ")").c_str());
    std::printf("  StartCharSet   %s\n", SetSummary(re.StartCharSetHint()).c_str());
    return 0;
}
