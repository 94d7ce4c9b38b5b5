// --case in the Utf8 mode against the simple case mappings of every code
// point in UnicodeData.txt (Debian's unicode-data; the test skips without
// it): upper, lower and title case of each character on its own.
#include "cli/CaseConvert.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "regex/LexRegexUnicode.h"

#ifndef LEXISHIFT_UCD_DIR
#define LEXISHIFT_UCD_DIR "/usr/share/unicode"
#endif

namespace lexishift::cli {
namespace {

std::string Utf8(char32_t c) {
    char buf[unicode::MaxUtf8Length];
    return std::string(buf, std::size_t(unicode::EncodeUtf8(c, buf)));
}

TEST(CaseConvertTest, EveryCodePointTakesTheMappingsOfUnicodeData) {
    std::ifstream file(std::string(LEXISHIFT_UCD_DIR) + "/UnicodeData.txt");
    if (!file) GTEST_SKIP() << "UnicodeData.txt not in " << LEXISHIFT_UCD_DIR << " (apt-get install unicode-data)";
    const TCaseChange upper{TCaseChange::TTo::Upper, TCaseChange::TPart::Name};
    const TCaseChange lower{TCaseChange::TTo::Lower, TCaseChange::TPart::Name};
    const TCaseChange title{TCaseChange::TTo::Title, TCaseChange::TPart::Name};
    int checked = 0, wrong = 0;
    for (std::string line; std::getline(file, line);) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string t; std::getline(fields, t, ';');) f.push_back(t);
        f.resize(15);
        while (!f[14].empty() && (f[14].back() == '\r' || f[14].back() == ' ')) f[14].pop_back();
        const char32_t c = char32_t(std::stoul(f[0], nullptr, 16));
        if (!unicode::IsScalarValue(c)) continue;
        const char32_t up = f[12].empty() ? c : char32_t(std::stoul(f[12], nullptr, 16));
        const char32_t low = f[13].empty() ? c : char32_t(std::stoul(f[13], nullptr, 16));
        // An empty title case field means the upper case.
        const char32_t titled = f[14].empty() ? up : char32_t(std::stoul(f[14], nullptr, 16));
        ++checked;
        const bool ok = ChangeCase(Utf8(c), upper, true) == Utf8(up) && ChangeCase(Utf8(c), lower, true) == Utf8(low) &&
                        ChangeCase(Utf8(c), title, true) == Utf8(titled);
        if (!ok && ++wrong <= 20) ADD_FAILURE() << "U+" << f[0] << " " << f[1];
    }
    EXPECT_GT(checked, 30000);
    EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace lexishift::cli
