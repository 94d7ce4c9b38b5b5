// The ANSI code page for platforms without one: Windows code page 1252
// (its table, generated, in Cp1252Text.h).
// Covered by tests/cli/CliTest.cpp (the store's rules, both ways).
#include "platform/AnsiText.h"

#include "platform/WideText.h"
#include "platform/portable/Cp1252Text.h"

namespace lexishift::platform {

using cp1252::HighHalf;

// Both directions go through UTF-16 and share HighHalf for bytes 0x80 to 0xFF; lower bytes are
// their own code. Decoding indexes the table, while encoding searches it backwards and stops at
// the first character it lacks.
std::string AnsiToUtf8(std::string_view ansi) {
    std::u16string wide;
    wide.reserve(ansi.size());
    for (char c : ansi) {
        const auto b = static_cast<unsigned char>(c);
        wide += b < 0x80 ? char16_t(b) : HighHalf[b - 0x80];
    }
    return WideToUtf8(wide);
}

bool Utf8ToAnsi(std::string_view utf8, std::string& ansi, std::string* missing) {
    ansi.clear();
    bool exact = true;
    const std::u16string wide = Utf8ToWide(utf8, &exact);
    for (std::size_t i = 0; i < wide.size(); ++i) {
        const char16_t u = wide[i];
        int byte = u < 0x80 ? int(u) : -1;
        for (int k = 0; byte < 0 && k < 128; ++k)
            if (HighHalf[k] == u) byte = 0x80 + k;
        // `exact` judges the whole text, so ill-formed input fails at the first unit with `ansi`
        // empty; an unmapped character leaves what was converted before it.
        if (byte < 0 || !exact) {
            if (missing) {
                // A character above U+FFFF takes two units, so both are needed to report it whole.
                const bool pair = u >= 0xD800 && u < 0xDC00 && i + 1 < wide.size();
                *missing = exact ? WideToUtf8(wide.substr(i, pair ? 2 : 1)) : std::string();
            }
            return false;
        }
        ansi += static_cast<char>(byte);
    }
    return true;
}

std::string AnsiCodePageName() { return "Windows-1252"; }

}  // namespace lexishift::platform
