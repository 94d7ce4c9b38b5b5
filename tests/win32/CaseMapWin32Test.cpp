// The case mapping of the Windows build (CharUpperA/CharLowerA on one
// character), byte for byte against the same functions on a string, and
// the letters of code page 1252 above 0x7F that a sign-extended argument
// would turn into a bad address.
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/CaseMap.h"

namespace lexishift::platform {
namespace {

TEST(CaseMapWin32Test, AgreesWithTheStringFormForEveryByte) {
    for (int byte = 0; byte < 256; ++byte) {
        SCOPED_TRACE(byte);
        char upper[2] = {static_cast<char>(byte), 0};
        char lower[2] = {static_cast<char>(byte), 0};
        CharUpperBuffA(upper, 1);
        CharLowerBuffA(lower, 1);
        EXPECT_EQ(UpperChar(static_cast<char>(byte)), upper[0]);
        EXPECT_EQ(LowerChar(static_cast<char>(byte)), lower[0]);
    }
}

TEST(CaseMapWin32Test, LettersOfTheAnsiCodePage) {
    if (GetACP() != 1252) GTEST_SKIP() << "ANSI code page " << GetACP();
    const struct {
        unsigned char Lower, Upper;
    } pairs[] = {{'a', 'A'}, {'z', 'Z'}, {0xE9, 0xC9} /* é É */, {0x9A, 0x8A} /* š Š */,
                 {0x9C, 0x8C} /* œ Œ */, {0xFF, 0x9F} /* ÿ Ÿ */, {0xFE, 0xDE} /* þ Þ */};
    for (const auto& pair : pairs) {
        SCOPED_TRACE(static_cast<int>(pair.Lower));
        EXPECT_EQ(UpperChar(static_cast<char>(pair.Lower)), static_cast<char>(pair.Upper));
        EXPECT_EQ(LowerChar(static_cast<char>(pair.Upper)), static_cast<char>(pair.Lower));
    }
    for (const int same : {int{'1'}, int{'_'}, 0xDF /* ß */, 0xB5 /* µ */, 0xD7 /* × */, 0x00}) {
        EXPECT_EQ(UpperChar(static_cast<char>(same)), static_cast<char>(same)) << static_cast<int>(same);
    }
}

}  // namespace
}  // namespace lexishift::platform
