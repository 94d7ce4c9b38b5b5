// The settings store, run on every registry backend of this platform (in
// memory, and the store file on real files), plus the path and number rules.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>

#include "platform/portable/RegistryMemory.h"
#include "settings/RegistryUtils.h"
#include "support/RegistryFixtures.h"
#include "support/TempDir.h"
#ifndef _WIN32
#include "platform/portable/RegistryFile.h"
#endif

namespace lexishift {
namespace {

using platform::ERegistry;
using platform::TRegData;
using test::Dword;
using test::GetRaw;
using test::PutRaw;
using test::Raw;
using test::Text;

// A std::string rather than the bare constant, so that tests can append a sub key with +, as in
// Key + "\\Sub".
const std::string Key(PluginKeyPath);

// ---------------------------------------------------------------- pure rules

struct TParseRow {
    const char* Text;
    // nullopt means the text must be refused; it is not the same as an expected 0.
    std::optional<std::int32_t> Expected;
};

// The rows fix the order of the parts: leading spaces (a tab is refused), one optional sign, an
// optional hex prefix, then digits up to the very end. The range is judged with the sign applied,
// so "-$80000000" gives INT_MIN while "$80000000" is one above INT_MAX and fails instead of
// wrapping to a negative number.
TEST(RegistryUtilsTest, ParseStoredIntTable) {
    const TParseRow rows[] = {
        {"0", 0}, {"12", 12}, {"007", 7}, {"  -12", -12}, {"+7", 7},
        {"$1F", 31}, {"x10", 16}, {"X10", 16}, {"0x1f", 31}, {"0X1F", 31}, {"-$10", -16}, {"+0xA", 10},
        {"2147483647", INT_MAX}, {"-2147483648", INT_MIN}, {"$7FFFFFFF", INT_MAX}, {"-$80000000", INT_MIN},
        // conversion errors
        {"", std::nullopt}, {" ", std::nullopt}, {"-", std::nullopt}, {"$", std::nullopt}, {"0x", std::nullopt},
        {"12 ", std::nullopt}, {"1a", std::nullopt}, {"- 1", std::nullopt}, {"\t5", std::nullopt},
        {"+-1", std::nullopt}, {"$-1", std::nullopt}, {"0b1", std::nullopt}, {"true", std::nullopt},
        {"2147483648", std::nullopt}, {"-2147483649", std::nullopt}, {"$80000000", std::nullopt},
        {"99999999999999999999", std::nullopt}, {"1.5", std::nullopt}, {"x", std::nullopt},
    };
    for (const TParseRow& row : rows) {
        SCOPED_TRACE(std::string("text \"") + row.Text + "\"");
        EXPECT_EQ(ParseStoredInt(row.Text), row.Expected);
    }
}

struct TSplitRow {
    const char* Path;
    const char* Name;
    // Keeps its leading backslash, so it can be joined straight onto the plugin key path; empty
    // when the path is a bare value name.
    const char* SubPath;
    const char* KeyPath;
};

// Each leading "\.." of the sub path is taken off together with the last element of the plugin key
// path, and the rest is appended. "..\Other\Name" gives the sub path "\..\Other": Lexishift is
// cut, then "\Other" goes on behind Plugins. For "..x\N" the rest is "x" without a backslash,
// hence "Pluginsx".
TEST(RegistryUtilsTest, SplitValuePathAndClimbing) {
    const TSplitRow rows[] = {
        {"TotChanger", "TotChanger", "", "Software\\Pemrose\\Kelvane\\v4\\Plugins\\Lexishift"},
        {"Sub\\Name", "Name", "\\Sub", "Software\\Pemrose\\Kelvane\\v4\\Plugins\\Lexishift\\Sub"},
        {"A\\B\\C", "C", "\\A\\B", "Software\\Pemrose\\Kelvane\\v4\\Plugins\\Lexishift\\A\\B"},
        {"..\\Other\\Name", "Name", "\\..\\Other", "Software\\Pemrose\\Kelvane\\v4\\Plugins\\Other"},
        {"..\\Name", "Name", "\\..", "Software\\Pemrose\\Kelvane\\v4\\Plugins"},
        {"..\\..\\X\\N", "N", "\\..\\..\\X", "Software\\Pemrose\\Kelvane\\v4\\X"},
        // Climbing stops at the first element: "Software" has no backslash to cut at.
        {"..\\..\\..\\..\\..\\..\\..\\N", "N", "\\..\\..\\..\\..\\..\\..\\..", "Software"},
        // Only leading ".." climbs; the check is on the three characters "\..".
        {"Sub\\..\\N", "N", "\\Sub\\..", "Software\\Pemrose\\Kelvane\\v4\\Plugins\\Lexishift\\Sub\\.."},
        {"..x\\N", "N", "\\..x", "Software\\Pemrose\\Kelvane\\v4\\Pluginsx"},
        {"Sub\\", "", "\\Sub", "Software\\Pemrose\\Kelvane\\v4\\Plugins\\Lexishift\\Sub"},
    };
    platform::TRegistryMemory registry;
    TRegistryUtils store(registry);
    for (const TSplitRow& row : rows) {
        SCOPED_TRACE(row.Path);
        // Must come first in each row: the split leaves the sub path in the store, and the two
        // calls below read it from there. One store serves all rows, so a split has to replace the
        // previous sub path, not add to it.
        EXPECT_EQ(store.SplitValuePath(row.Path), row.Name);
        EXPECT_EQ(store.SubPath(), row.SubPath);
        EXPECT_EQ(store.ResolveKeyPath(), row.KeyPath);
    }
}

// ---------------------------------------------------------------- backends

struct TBackend {
    // Declared before Registry so that it is destroyed after it: the directory outlives the
    // registry object whose file lies in it. Null for the memory backend.
    std::unique_ptr<test::TTempDir> Dir;
    std::unique_ptr<platform::TRegistry> Registry;
    // This hook and HasKey hold a plain pointer to the object owned by Registry, so they may be
    // called only while it lives. Moving a TBackend is fine, since the object itself stays where
    // it is.
    std::function<std::size_t()> OpenKeys;
    std::function<bool(const std::string& keyPath)> HasKey;  // below HKEY_CURRENT_USER
};

TBackend MemoryBackend() {
    TBackend b;
    auto memory = std::make_unique<platform::TRegistryMemory>();
    // Taken before the move, which leaves memory null. The hooks need the concrete type, while
    // b.Registry only offers the base class.
    auto* raw = memory.get();
    b.Registry = std::move(memory);
    b.OpenKeys = [raw] { return raw->OpenKeyCount(); };
    b.HasKey = [raw](const std::string& path) { return raw->KeyExists(platform::TRegRoot::CurrentUser, path); };
    return b;
}

#ifndef _WIN32
TBackend FileBackend() {
    TBackend b;
    b.Dir = std::make_unique<test::TTempDir>();
    auto file = std::make_unique<platform::TRegistryFile>(*b.Dir / "sub/registry.reg");
    auto* raw = file.get();
    b.Registry = std::move(file);
    b.OpenKeys = [raw] { return raw->OpenKeyCount(); };
    // Parses the file anew from disk at each call, so it answers for what was really written and
    // not for what the registry object holds in memory. Key names in the file start with the root,
    // hence the prefix.
    b.HasKey = [raw](const std::string& path) {
        auto doc = platform::ParseRegFile(test::ReadFileBytes(raw->FilePath()), "test");
        return doc.FindKey("HKEY_CURRENT_USER\\" + path) != nullptr;
    };
    return b;
}
#endif

// The parameter is a function that makes a backend, not a backend: each test gets a fresh, empty
// one, and a TBackend could not be copied into the parameter list because it owns unique_ptrs.
class StoreTest : public testing::TestWithParam<TBackend (*)()> {
protected:
    void SetUp() override {
        FBackend = GetParam()();
        // The store works on the registry inside FBackend, so the backend has to be in place
        // first. The members are declared in the same order, so the store is also destroyed before
        // its registry.
        FStore = std::make_unique<TRegistryUtils>(*FBackend.Registry);
    }
    // Runs after each test on both backends, so every store operation in them, including those
    // that throw, must have closed the keys it opened.
    void TearDown() override { EXPECT_EQ(FBackend.OpenKeys(), 0u) << "a key stayed open"; }

    // Goes to the registry past the store, so tests see the stored type and bytes and cause no
    // default to be written. Gives nullopt for a missing value.
    std::optional<TRegData> Get(std::string_view name, const std::string& key = Key) {
        return GetRaw(*FBackend.Registry, key, name);
    }
    // Writes type and bytes as given, which lets tests plant data that the store's own write
    // methods would not produce.
    void Put(std::string_view name, const TRegData& data) { PutRaw(*FBackend.Registry, Key, name, data); }
    TRegistryUtils& Store() { return *FStore; }

    TBackend FBackend;
    std::unique_ptr<TRegistryUtils> FStore;
};

TEST_P(StoreTest, ReadsOfMissingValuesStoreTheirDefaults) {
    EXPECT_EQ(Store().ReadStr("Mask0005", ""), "");
    EXPECT_EQ(Get("Mask0005"), Text(""));  // an empty REG_SZ: just the NUL
    EXPECT_EQ(Store().ReadInt("TotChanger", 0), 0);
    EXPECT_EQ(Get("TotChanger"), Dword(0));
    EXPECT_EQ(Store().ReadInt("WinTop", INT_MAX), INT_MAX);
    EXPECT_EQ(Get("WinTop"), Dword(0x7FFFFFFF));
    EXPECT_TRUE(Store().ReadBool("Enabled0001", true));
    EXPECT_EQ(Get("Enabled0001"), Dword(1));
    EXPECT_EQ(Store().ReadStr("Value0001", "dflt"), "dflt");
    EXPECT_EQ(Get("Value0001"), Text("dflt"));

    // A stored value wins over the default, and stays as it was.
    EXPECT_EQ(Store().ReadInt("TotChanger", 9), 0);
    EXPECT_EQ(Store().ReadStr("Value0001", "other"), "dflt");
    EXPECT_TRUE(Store().ReadBool("Enabled0001", false));
    // The default 9 passed above was neither returned nor written.
    EXPECT_EQ(Get("TotChanger"), Dword(0));
}

TEST_P(StoreTest, WritesAndReadsBackEveryEncoding) {
    // Backslashes, quotes, bytes that are not valid UTF-8, and the characters that have a meaning
    // in the text of a .reg file; all must survive as plain data.
    const std::string tricky = "C:\\dir \"quoted\" \xE9\xFC ;[x]=@";
    Store().WriteStr("Mask0001", tricky);
    EXPECT_EQ(Get("Mask0001"), Text(tricky));
    EXPECT_EQ(Store().ReadStr("Mask0001", ""), tricky);
    Store().WriteStr("Empty", "");
    // A stored empty text counts as present, so the default "x" is not used.
    EXPECT_EQ(Store().ReadStr("Empty", "x"), "");

    // The default 7 is not in the list, so a read that fell back on it would be noticed.
    for (std::int32_t n : {0, 1, -1, 12345678, INT_MIN, INT_MAX}) {
        Store().WriteInt("WinLeft", n);
        EXPECT_EQ(Store().ReadInt("WinLeft", 7), n);
    }
    Store().WriteInt("WinLeft", -2);
    EXPECT_EQ(Get("WinLeft"), Dword(0xFFFFFFFE));  // 4-byte little-endian two's complement

    Store().WriteBool("Enabled0001", false);
    EXPECT_EQ(Get("Enabled0001"), Dword(0));
    EXPECT_FALSE(Store().ReadBool("Enabled0001", true));
    for (std::uint32_t n : {1u, 2u, 0xFFFFFFFFu}) {  // any nonzero number is true
        Put("Enabled0001", Dword(n));
        EXPECT_TRUE(Store().ReadBool("Enabled0001", false)) << n;
    }

    // A write replaces a value of another type.
    Store().WriteInt("Mask0001", 5);
    EXPECT_EQ(Get("Mask0001"), Dword(5));
    Store().WriteStr("Mask0001", "back");
    EXPECT_EQ(Get("Mask0001"), Text("back"));
}

TEST_P(StoreTest, TextReadsTakeBothTextTypesUpToTheFirstNul) {
    Put("Expand", Text("%TEMP%\\x", platform::RegExpandSz));
    EXPECT_EQ(Store().ReadStr("Expand", ""), "%TEMP%\\x");  // not expanded
    // No data at all, not even the NUL. The value still exists, so the read gives empty text and
    // not the default.
    Put("NoData", Raw(platform::RegSz, ""));
    EXPECT_EQ(Store().ReadStr("NoData", "dflt"), "");
    // Without a terminator the read has to stop at the data size.
    Put("NoNul", Raw(platform::RegSz, "abc"));
    EXPECT_EQ(Store().ReadStr("NoNul", ""), "abc");
    // The length is passed because a std::string made from the literal alone would end at the
    // first NUL; the 6 bytes are a, b, NUL, c, d, NUL.
    Put("Inner", Raw(platform::RegSz, std::string("ab\0cd\0", 6)));
    EXPECT_EQ(Store().ReadStr("Inner", ""), "ab");
}

struct TConvertRow {
    const char* Stored;
    bool AsBool;  // read with ReadBool, else ReadInt
    std::optional<std::int32_t> Result;  // nullopt: conversion error
};

// A text found where a number is wanted is converted and stored back as a REG_DWORD, so the next
// read finds a number: " -$1F" becomes -31, stored as 0xFFFFFFE1. ReadInt also takes exactly
// "True" and "False" and fails on other words. ReadBool does not fail on text: only "True" is
// true, so even "1" gives false.
TEST_P(StoreTest, TextValuesAreConvertedOnceAndRewrittenAsNumbers) {
    const TConvertRow rows[] = {
        {"3", false, 3}, {"False", false, 0}, {"True", false, 1}, {" -$1F", false, -31},
        {"abc", false, std::nullopt}, {"true", false, std::nullopt}, {"", false, std::nullopt},
        {"True", true, 1}, {"yes", true, 0}, {"true", true, 0}, {"1", true, 0}, {"", true, 0},
    };
    for (const TConvertRow& row : rows) {
        SCOPED_TRACE(std::string(row.AsBool ? "ReadBool " : "ReadInt ") + "\"" + row.Stored + "\"");
        Put("Enabled0001", Text(row.Stored));
        // Tests whether a result is expected at all, not whether it is 0; the row for "False" has
        // the result 0 and goes on to the reads below.
        if (!row.Result) {
            try {
                Store().ReadInt("Enabled0001", 42);
                ADD_FAILURE() << "no conversion error";
            } catch (const ESettings& e) {
                EXPECT_EQ(e.Kind, ESettings::TKind::Conversion);
                EXPECT_NE(std::string(e.what()).find("Enabled0001"), std::string::npos) << e.what();
            }
            EXPECT_EQ(Get("Enabled0001"), Text(row.Stored)) << "value must be left unchanged";
            continue;
        }
        if (row.AsBool)
            EXPECT_EQ(Store().ReadBool("Enabled0001", false), *row.Result != 0);
        else
            EXPECT_EQ(Store().ReadInt("Enabled0001", 42), *row.Result);
        EXPECT_EQ(Get("Enabled0001"), Dword(static_cast<std::uint32_t>(*row.Result)));
    }
}

// Only text is converted. Other types, and a REG_DWORD that is not 4 bytes long, raise WrongType,
// neither replaced by the default nor rewritten.
TEST_P(StoreTest, ValuesOfUnexpectedTypesFailToTheCaller) {
    Put("Num", Dword(7));
    Put("Bin", Raw(platform::RegBinary, "\x01\x02"));
    Put("Short", Raw(platform::RegDword, "\x01\x02"));  // a REG_DWORD of the wrong size
    Put("Multi", Raw(platform::RegMultiSz, std::string("a\0\0", 3)));
    // Catches ESettings only; an exception of another type leaves the lambda and fails the test.
    auto expectWrongType = [](const std::function<void()>& read, const char* what) {
        SCOPED_TRACE(what);
        try {
            read();
            ADD_FAILURE() << "no error";
        } catch (const ESettings& e) {
            EXPECT_EQ(e.Kind, ESettings::TKind::WrongType) << e.what();
        }
    };
    expectWrongType([&] { Store().ReadStr("Num", ""); }, "ReadStr of a number");
    expectWrongType([&] { Store().ReadStr("Multi", ""); }, "ReadStr of a multi-string");
    expectWrongType([&] { Store().ReadInt("Bin", 0); }, "ReadInt of raw bytes");
    expectWrongType([&] { Store().ReadBool("Bin", false); }, "ReadBool of raw bytes");
    expectWrongType([&] { Store().ReadInt("Short", 0); }, "ReadInt of a 2-byte REG_DWORD");
    EXPECT_EQ(Get("Num"), Dword(7));
    EXPECT_EQ(Get("Bin"), Raw(platform::RegBinary, "\x01\x02"));
    EXPECT_EQ(Get("Short"), Raw(platform::RegDword, "\x01\x02"));
}

TEST_P(StoreTest, SubPathsOpenKeysBelowAndBesideThePluginKey) {
    Store().WriteInt("Sub\\Name", 5);
    Store().WriteStr("..\\Other\\Name", "beside");
    EXPECT_EQ(Get("Name", Key + "\\Sub"), Dword(5));
    EXPECT_EQ(Get("Name", "Software\\Pemrose\\Kelvane\\v4\\Plugins\\Other"), Text("beside"));
    // The writes went to the sub key and the sibling key, so the plugin key itself has no value of
    // that name.
    EXPECT_FALSE(Get("Name"));
    EXPECT_EQ(Store().ReadInt("Sub\\Name", 0), 5);
    EXPECT_EQ(Store().ReadStr("..\\Other\\Name", ""), "beside");
    // Value names compare without regard to case, as in the registry.
    EXPECT_EQ(Store().ReadInt("sub\\NAME", 0), 5);
}

// Read-only: every read gives what a read with defaults gives, and nothing
// is stored, no key made; a write is refused.
TEST_P(StoreTest, ReadOnlyReadsLeaveTheStoreAsItIs) {
    // Stored as text so that reading them as number and flag needs a conversion, which would
    // rewrite both if the store were not read-only.
    Put("Count", Text("3"));
    Put("Flag", Text("True"));
    Store().SetReadOnly(true);
    EXPECT_EQ(Store().ReadStr("Mask0001", "m"), "m");
    EXPECT_EQ(Store().ReadInt("TotChanger", 4), 4);
    EXPECT_TRUE(Store().ReadBool("Enabled0001", true));
    EXPECT_EQ(Store().ReadInt("Count", 0), 3);
    EXPECT_TRUE(Store().ReadBool("Flag", false));
    EXPECT_EQ(Store().ReadStr("New\\Name", "d"), "d");
    try {
        Store().WriteInt("TotChanger", 1);
        ADD_FAILURE() << "a write while read-only";
    } catch (const ERegistry& e) {
        EXPECT_EQ(e.ErrorCode, platform::RegErrorAccessDenied);
    }
    // The read of "New\Name" above returned its default without creating the key that a normal
    // read would have made.
    EXPECT_FALSE(FBackend.HasKey(Key + "\\New"));
    Store().SetReadOnly(false);
    EXPECT_FALSE(Get("Mask0001"));
    EXPECT_FALSE(Get("TotChanger"));
    EXPECT_FALSE(Get("Enabled0001"));
    EXPECT_EQ(Get("Count"), Text("3"));  // not converted in place
    EXPECT_EQ(Get("Flag"), Text("True"));
}

// Updates: an abandoned one leaves what it found (where the backend can
// keep changes back), a reading one keeps no change, nested ones count as
// the outermost.
TEST_P(StoreTest, UpdatesCommitOrDropTheirChangesAsOne) {
    platform::TRegistry& registry = *FBackend.Registry;
    Store().WriteStr("Keep", "old");
    {
        // Leaves its scope without Commit, so both the changed value and the added one are
        // dropped.
        platform::TRegUpdate update(registry);
        Store().WriteStr("Keep", "new");
        Store().WriteInt("Added", 1);
    }
    EXPECT_EQ(Get("Keep"), Text("old"));
    EXPECT_FALSE(Get("Added"));
    {
        platform::TRegUpdate reading(registry, platform::TRegUpdateKind::Read);
        EXPECT_EQ(Store().ReadStr("Default", "d"), "d");  // stored for the moment
        // Gives "d", not "other": within the update, reads see the default that the previous read
        // stored.
        EXPECT_EQ(Store().ReadStr("Default", "other"), "d");
        // For an update of kind Read even Commit keeps nothing, as the check after the scope
        // shows.
        reading.Commit();
    }
    EXPECT_FALSE(Get("Default"));
    {
        platform::TRegUpdate outer(registry);
        {
            platform::TRegUpdate inner(registry);
            Store().WriteStr("Keep", "inner");
            // Does not close the outer update: the write to Added that follows still belongs to
            // it, and the outer Commit keeps both changes.
            inner.Commit();
        }
        Store().WriteInt("Added", 2);
        outer.Commit();
    }
    EXPECT_EQ(Get("Keep"), Text("inner"));
    EXPECT_EQ(Get("Added"), Dword(2));
}

INSTANTIATE_TEST_SUITE_P(Backends, StoreTest,
                         testing::Values(&MemoryBackend
#ifndef _WIN32
                                         , &FileBackend
#endif
                                         ),
                         [](const testing::TestParamInfo<TBackend (*)()>& info) {
                             // Any function other than MemoryBackend is named "File". Test names
                             // within a suite must be unique, so a further backend needs its own
                             // branch here.
                             return info.param == &MemoryBackend ? std::string("Memory") : std::string("File");
                         });

// ---------------------------------------------------------------- failures

TEST(RegistryUtilsTest, KeyThatCannotBeOpenedFailsBeforeAnyReadOrWrite) {
    platform::TRegistryMemory registry;
    TRegistryUtils store(registry);
    // Reads open their key through the same creating call as writes, so this one failure stops
    // both.
    registry.FailOn(platform::TRegistryMemory::TFailOp::CreateKey, platform::RegErrorAccessDenied);
    EXPECT_THROW(store.ReadInt("TotChanger", 0), ERegistry);
    EXPECT_THROW(store.WriteStr("Mask0001", "x"), ERegistry);
    EXPECT_EQ(registry.SetValueCount(), 0u);
    EXPECT_EQ(registry.OpenKeyCount(), 0u);
}

TEST(RegistryUtilsTest, RefusedWritesAndReadsLeaveNoKeyOpen) {
    platform::TRegistryMemory registry;
    TRegistryUtils store(registry);
    // Stored as text while writes still work, so that the later reads of it have to attempt a
    // rewrite.
    store.WriteStr("Conv", "True");
    // A failure set with FailOn stays in force for all later calls until it is replaced or reset
    // with RegSuccess.
    registry.FailOn(platform::TRegistryMemory::TFailOp::SetValue, platform::RegErrorCantWrite);
    EXPECT_THROW(store.WriteInt("WinTop", 1), ERegistry);
    EXPECT_THROW(store.ReadStr("Missing", ""), ERegistry);    // default write failed
    EXPECT_THROW(store.ReadBool("Conv", false), ERegistry);   // rewrite after conversion failed
    EXPECT_EQ(registry.OpenKeyCount(), 0u);
    // A store that refuses every write still reads: a default is given unstored.
    registry.FailOn(platform::TRegistryMemory::TFailOp::SetValue, platform::RegErrorAccessDenied);
    EXPECT_THROW(store.WriteInt("WinTop", 1), ERegistry);
    EXPECT_EQ(store.ReadStr("Missing", "dflt"), "dflt");
    EXPECT_EQ(store.ReadInt("WinTop", 7), 7);
    EXPECT_FALSE(registry.Peek(platform::TRegRoot::CurrentUser, Key, "Missing"));
    EXPECT_EQ(registry.OpenKeyCount(), 0u);
    // Writes are allowed again first, so the error expected next can come only from the query.
    registry.FailOn(platform::TRegistryMemory::TFailOp::SetValue, platform::RegSuccess);
    registry.FailOn(platform::TRegistryMemory::TFailOp::QueryValue, platform::RegErrorCantRead);
    EXPECT_THROW(store.ReadInt("Conv", 0), ERegistry);  // not a failed typed read: not converted
    EXPECT_EQ(registry.OpenKeyCount(), 0u);
    registry.FailOn(platform::TRegistryMemory::TFailOp::QueryValue, platform::RegSuccess);
    // The next operation starts from the root again and works.
    EXPECT_TRUE(store.ReadBool("Conv", false));
    EXPECT_EQ(registry.OpenKeyCount(), 0u);
}

}  // namespace
}  // namespace lexishift
