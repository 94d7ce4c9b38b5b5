// The plug-in's start (message 1024) on a key that a killed writer left
// half saved, with its update's copy beside it: loading the rules rolls the
// save back through the registry layer, so the key holds the rules from
// before the save, value for value, and so does the plug-in.
#include <windows.h>

#include <gtest/gtest.h>

#include "DllFixture.h"
#include "RawRegistry.h"

namespace lexishift::test {
namespace {

// The copy that an update makes of the key before its first write, as a
// writer killed after some of its writes leaves it.
void LeaveCopyOfKey() {
    HKEY key = nullptr, copy = nullptr, mark = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, PluginKey, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    ASSERT_EQ(RegCreateKeyExA(key, ".update-backup", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                              &copy, nullptr),
              ERROR_SUCCESS);
    for (const auto& [name, value] : RawValues(PluginKey)) {
        ASSERT_EQ(RegSetValueExW(copy, name.c_str(), 0, value.first, reinterpret_cast<const BYTE*>(value.second.data()),
                                 static_cast<DWORD>(value.second.size())),
                  ERROR_SUCCESS);
    }
    ASSERT_EQ(RegCreateKeyExA(copy, ".complete", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &mark,
                              nullptr),
              ERROR_SUCCESS);
    RegCloseKey(mark);
    RegCloseKey(copy);
    RegCloseKey(key);
}

TEST_F(TDllTest, StartRollsBackASaveCutShortByAKill) {
    StoreRules({{"^a", "b", true}, {"c$", "d", false}});
    StoreNumber("WinTop", 2147483647);
    const TRawValues before = RawValues(PluginKey);
    LeaveCopyOfKey();
    // Half of a save of three other rules.
    StoreNumber("TotChanger", 3);
    StoreText("Mask0001", "^x");
    StoreText("Value0001", "y");
    StoreText("Mask0003", "z");
    ASSERT_NE(RawValues(PluginKey), before);

    Start();
    EXPECT_FALSE(HasUpdateCopy(PluginKey));
    EXPECT_EQ(RawValues(PluginKey), before);
    // The rules loaded are the old ones: accepted with OK, they rename, and
    // the save they make knows nothing of the half save's third rule.
    ASSERT_TRUE(ShowOptions([](TWindowDriver& driver, HWND) { driver.PressKey(VK_RETURN); }));
    EXPECT_EQ(plugin->Rename("abc").Name, "bbc");
    EXPECT_EQ(plugin->Rename("xc").Name, "xc");  // the second rule is off, as before the save
    EXPECT_EQ(Describe(Stored("TotChanger")), "REG_DWORD 2");
    EXPECT_EQ(Describe(Stored("Mask0003")), "missing");
    EXPECT_FALSE(HasUpdateCopy(PluginKey));
}

}  // namespace
}  // namespace lexishift::test
