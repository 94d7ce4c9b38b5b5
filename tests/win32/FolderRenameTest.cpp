// The host's folder renames through the real plug-in: the plan shows every
// file with its new name, and a rename is refused when its target exists,
// when two files would share it, or when it is no file name.
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "DllFixture.h"
#include "FolderRename.h"

namespace lexishift::test {
namespace {

// Runs a folder of empty files through the plug-in's rules and compares the host's rename plan,
// then the disk, with what is expected. The fixture adds a temporary folder to the base fixture,
// made after the base is set up and removed before it is torn down. In the test, rules are stored
// before the plug-in starts, the options window is accepted with Enter, and the plan is made once
// the files exist and then applied.
class FolderRenameTest : public TDllTest {
protected:
    void SetUp() override {
        TDllTest::SetUp();
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        // GetTempPathA ends its path with a backslash, so none is added; the process id keeps
        // concurrent test processes in separate folders.
        folder = std::string(temp) + "lexishift-rename-" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(folder.c_str(), nullptr);
    }
    void TearDown() override {
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                // The search also returns "." and "..", on which DeleteFileA merely fails. The
                // folder must be empty before RemoveDirectoryA can succeed.
                DeleteFileA((folder + "\\" + found.cFileName).c_str());
            } while (FindNextFileA(search, &found));
            FindClose(search);
        }
        RemoveDirectoryA(folder.c_str());
        TDllTest::TearDown();
    }
    void MakeFile(const std::string& name) {
        // CREATE_NEW fails if the name is already there, so a leftover file is reported rather
        // than reused.
        HANDLE file = CreateFileA((folder + "\\" + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << name;
        CloseHandle(file);
    }
    bool Exists(const std::string& name) {
        return GetFileAttributesA((folder + "\\" + name).c_str()) != INVALID_FILE_ATTRIBUTES;
    }

    std::string folder;
};

TEST_F(FolderRenameTest, SafeRenamesGoAheadAndCollisionsAreRefused) {
    StoreRules({{"\\.jpeg$", ".jpg", true}, {"^dup-[ab]", "dup", true}, {"^slash", "a/b", true}, {"^up", "UP", true}, {"^device", "nul.txt", true}});
    Start();
    ASSERT_TRUE(ShowOptions([](TWindowDriver& driver, HWND) { driver.PressKey(VK_RETURN); }));
    for (const char* name : {"a.jpeg", "b.jpeg", "b.jpg", "dup-a", "dup-b", "slash", "up.txt", "same.txt", "device"}) MakeFile(name);

    std::vector<host::TRenameEntry> plan = host::PlanRenames(*plugin, folder);
    std::map<std::string, host::TRenameEntry> byName;
    for (const auto& entry : plan) byName[entry.OldName] = entry;
    ASSERT_EQ(byName.size(), 9u);
    EXPECT_EQ(byName["a.jpeg"].NewName, "a.jpg");
    EXPECT_TRUE(byName["a.jpeg"].Problem.empty());
    EXPECT_EQ(byName["b.jpeg"].Problem, "a file of that name exists");
    EXPECT_EQ(byName["dup-a"].Problem, "another file would get the same name");
    EXPECT_EQ(byName["dup-b"].Problem, "another file would get the same name");
    EXPECT_FALSE(byName["slash"].Problem.empty());
    EXPECT_EQ(byName["device"].Problem, "the new name is reserved for a device");
    EXPECT_EQ(byName["up.txt"].NewName, "UP.txt");  // a change of case only
    EXPECT_TRUE(byName["up.txt"].Problem.empty());
    EXPECT_EQ(byName["same.txt"].NewName, "same.txt");

    // Two of nine: a.jpeg and up.txt. Five have a problem, and b.jpg and same.txt keep their
    // names.
    EXPECT_EQ(host::ApplyRenames(folder, plan), 2);
    EXPECT_TRUE(Exists("a.jpg"));
    EXPECT_FALSE(Exists("a.jpeg"));
    EXPECT_TRUE(Exists("b.jpeg"));
    EXPECT_TRUE(Exists("dup-a"));
    EXPECT_TRUE(Exists("dup-b"));
    EXPECT_TRUE(Exists("slash"));
}

}  // namespace
}  // namespace lexishift::test
