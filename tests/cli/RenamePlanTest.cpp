// Collecting, checking and ordering rename batches on real files in a
// scratch folder: every refusal, and the step order for chains, swaps,
// cycles, case-only changes and a folder renamed with its entries.
#include "cli/RenamePlan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "CliTestSupport.h"

namespace lexishift::cli {
namespace {

using testing::TScratch;

using TMapping = std::map<std::string, std::string>;

std::vector<TRenameItem> Plan(const TScratch& s, const std::vector<std::string>& names,
                              const TMapping& mapping) {
    std::vector<std::string> paths, errors;
    for (const auto& n : names) paths.push_back((s / n).string());
    auto items = CollectItems(paths, {}, errors);
    EXPECT_TRUE(errors.empty());
    ComputeNewNames(items, [&](std::string_view name) {
        auto it = mapping.find(std::string(name));
        return it == mapping.end() ? std::string(name) : it->second;
    });
    CheckItems(items);
    return items;
}

std::string ProblemsOf(const std::vector<TRenameItem>& items, const std::string& oldName) {
    for (const auto& item : items) {
        if (item.OldName != oldName) continue;
        std::string all;
        for (const auto& p : item.Problems()) all += p + "; ";
        return all;
    }
    return "<not listed>";
}

// Steps as "from>to" with names only, temporaries shown as "T".
std::vector<std::string> StepNames(const std::vector<TRenameStep>& steps) {
    std::vector<std::string> out;
    auto show = [](const fs::path& p) {
        std::string n = p.filename().string();
        return n.rfind(".lexishift-", 0) == 0 ? std::string("T") : n;
    };
    for (const auto& s : steps) out.push_back(show(s.From()) + ">" + show(s.To()));
    return out;
}

struct TRefusalRow {
    const char* Label;
    std::vector<std::string> Files;
    TMapping Mapping;
    std::string Refused;   // the item that must be refused
    std::string Expected;  // a piece of its reason
};

class RefusalTest : public ::testing::TestWithParam<TRefusalRow> {};

TEST_P(RefusalTest, NamesTheReason) {
    const TRefusalRow& row = GetParam();
    TScratch s;
    s.Files(row.Files);
    auto items = Plan(s, row.Files, row.Mapping);
    EXPECT_NE(ProblemsOf(items, row.Refused).find(row.Expected), std::string::npos)
        << ProblemsOf(items, row.Refused);
}

INSTANTIATE_TEST_SUITE_P(
    RenamePlanTest, RefusalTest,
    ::testing::Values(
        TRefusalRow{"TargetExists", {"a.txt", "b.txt"}, {{"a.txt", "b.txt"}}, "a.txt", "\"b.txt\" exists already"},
        TRefusalRow{"TwoToOne", {"a1", "a2", "a3"}, {{"a1", "x"}, {"a2", "x"}}, "a2", "also be the new name of \"a1\""},
        TRefusalRow{"Empty", {"a"}, {{"a", ""}}, "a", "empty"},
        TRefusalRow{"Dot", {"a"}, {{"a", ".."}}, "a", "not a file name"},
        TRefusalRow{"Separator", {"a"}, {{"a", "x/y"}}, "a", "path separator"},
        TRefusalRow{"TooLong", {"a"}, {{"a", std::string(300, 'n')}}, "a", "at most"},
#ifdef _WIN32
        TRefusalRow{"WindowsForbidden", {"a"}, {{"a", "x?y:z"}}, "a", "Windows forbids"},
        TRefusalRow{"WindowsBackslash", {"a"}, {{"a", "x\\y"}}, "a", "path separator"},
        TRefusalRow{"WindowsDevice", {"a"}, {{"a", "con.txt"}}, "a", "Windows reserves"},
        TRefusalRow{"WindowsTrailingDot", {"a"}, {{"a", "x."}}, "a", "dot or a space"},
#endif
        TRefusalRow{"ChainIntoUnchanged", {"a", "b"}, {{"a", "b"}}, "a", "exists already"}),
    [](const auto& info) { return std::string(info.param.Label); });

TEST(RenamePlanTest, UntouchedItemsNeedNoChecks) {
    TScratch s;
    s.Files({"same", "moved"});
    auto items = Plan(s, {"same", "moved", "missing"}, {{"moved", "new"}});
    EXPECT_EQ(ProblemsOf(items, "same"), "");
    EXPECT_EQ(ProblemsOf(items, "moved"), "");
    EXPECT_NE(ProblemsOf(items, "missing").find("no such file"), std::string::npos);
    EXPECT_EQ(CheckItems(items), 1u);
}

TEST(RenamePlanTest, CollectsFolderEntriesAndRejectsNonNames) {
    TScratch s;
    s.Files({"d/b", "d/a", "d/sub/x"});
    std::vector<std::string> errors;
    auto items = CollectItems({(s / "d/a").string(), ".", "/", (s / "d").string() + "/"},
                              {(s / "d").string(), (s / "none").string()}, errors);
    ASSERT_EQ(errors.size(), 3u);  // ".", "/" and the missing folder
    std::vector<std::string> names;
    for (const auto& i : items) names.push_back(i.OldName);
    // The paths first, in natural order; "d/a" given once as a path and once
    // through its folder counts once; "d/" is the folder d itself.
    EXPECT_EQ(names, (std::vector<std::string>{"d", "a", "b", "sub"}));
}

#ifndef _WIN32
// Paths are resolved as the system resolves them: "sl/../x" is beside the
// link's target, and a final slash names a folder (through a link, its
// target), so it is refused on a link or a file.
TEST(RenamePlanTest, PathsThroughLinksMeanWhatTheShellMeans) {
    TScratch s;
    s.Files({"x", "deep/target/keep", "deep/x", "file"});
    fs::create_directory_symlink(s / "deep" / "target", s / "sl");
    std::vector<std::string> errors;
    auto items = CollectItems({(s / "sl/../x").string(), (s / "sl").string() + "/", (s / "file/").string(),
                               (s / "deep").string() + "/"},
                              {}, errors);
    ASSERT_TRUE(errors.empty());
    ASSERT_EQ(items.size(), 4u);
    // In natural order of the paths: deep/, file/, sl/, sl/../x.
    EXPECT_EQ(items[3].Source(), fs::canonical(s / "deep" / "x"));  // not the x beside sl
    ComputeNewNames(items, [](std::string_view n) { return std::string(n) + "-new"; });
    CheckItems(items);
    EXPECT_NE(ProblemsOf(items, "sl").find("names the folder the link points to"), std::string::npos);
    EXPECT_NE(ProblemsOf(items, "file").find("not a folder"), std::string::npos);
    EXPECT_EQ(ProblemsOf(items, "deep"), "");
}
#endif

// The journal, its lock and temporaries and the folders above it never
// take part in a batch; entries the rules leave alone are no problem.
TEST(RenamePlanTest, TheJournalAndItsFoldersAreNeverRenamed) {
    TScratch s;
    s.Files({"state/journal", "state/journal.lock", "state/journal.tmp-Ab12Cd", "state/journal.3", "state/journal.03",
             "state/other", "keep"});
    std::vector<std::string> errors;
    auto items = CollectItems({(s / "state").string()}, {(s / "state").string()}, errors);
    ComputeNewNames(items, [](std::string_view n) { return n == "keep" ? std::string(n) : std::string(n) + "2"; });
    RefuseJournalFiles(items, s / "state" / ".." / "state" / "journal");
    CheckItems(items);
    EXPECT_NE(ProblemsOf(items, "journal").find("rename journal"), std::string::npos);
    EXPECT_NE(ProblemsOf(items, "journal.lock").find("rename journal"), std::string::npos);
    EXPECT_NE(ProblemsOf(items, "journal.tmp-Ab12Cd").find("rename journal"), std::string::npos);
    EXPECT_NE(ProblemsOf(items, "journal.3").find("rename journal"), std::string::npos);  // a batch kept for undo
    EXPECT_EQ(ProblemsOf(items, "journal.03"), "");
    EXPECT_NE(ProblemsOf(items, "state").find("holds lexishift's rename journal"), std::string::npos);
    EXPECT_EQ(ProblemsOf(items, "other"), "");
}

// Many names going to one target: each is refused with a few of the
// others and their count, not all of them (which grew with the square of
// the names).
TEST(RenamePlanTest, ManyNamesToOneTargetGiveOneLineEach) {
    TScratch s;
    std::vector<std::string> names;
    for (int i = 0; i < 2000; ++i) names.push_back("IMG_" + std::to_string(i));
    s.Files(names);
    std::vector<std::string> paths, errors;
    auto items = CollectItems({}, {s.Root().string()}, errors);
    ComputeNewNames(items, [](std::string_view) { return std::string("IMG"); });
    EXPECT_EQ(CheckItems(items), 2000u);
    std::size_t bytes = 0;
    for (const auto& item : items) {
        ASSERT_EQ(item.Problems().size(), 1u);
        bytes += item.Problems()[0].size();
    }
    EXPECT_LT(bytes, 2000u * 100);
    // Each names the others, never itself.
    EXPECT_EQ(items[1].Problems()[0],
              "\"IMG\" would also be the new name of \"IMG_0\", \"IMG_2\", \"IMG_3\" and 1996 more");
    EXPECT_EQ(items[1999].Problems()[0],
              "\"IMG\" would also be the new name of \"IMG_0\", \"IMG_1\", \"IMG_2\" and 1996 more");
    // Copies and moves keep the record; checking again starts afresh.
    std::vector<TRenameItem> copy = items;
    items.clear();
    EXPECT_EQ(copy[2].Problems(), copy[2].Problems());
    copy[2].ClearProblems();
    EXPECT_FALSE(copy[2].HasProblems());
    EXPECT_TRUE(copy[3].HasProblems());
}

// A folder with many changing names is listed once; a name taken by an
// entry outside the selection is still seen.
TEST(RenamePlanTest, TakenNamesOutsideTheSelectionInABigFolder) {
    TScratch s;
    std::vector<std::string> names{"g05", ".hidden"};
    for (int i = 1; i <= 40; ++i) names.push_back((i < 10 ? "f0" : "f") + std::to_string(i));
    s.Files(names);
    TSelection selection;
    selection.Include = {"f*"};
    std::vector<std::string> errors;
    auto items = CollectItems({}, {s.Root().string()}, errors, selection);
    ASSERT_EQ(items.size(), 40u);
    ComputeNewNames(items, [](std::string_view n) { return n == "f10" ? std::string(".hidden") : "g" + std::string(n.substr(1)); });
    EXPECT_EQ(CheckItems(items), 2u);
    EXPECT_NE(ProblemsOf(items, "f05").find("\"g05\" exists already"), std::string::npos);
    EXPECT_NE(ProblemsOf(items, "f10").find("\".hidden\" exists already"), std::string::npos);
    EXPECT_EQ(ProblemsOf(items, "f06"), "");
}

struct TOrderRow {
    const char* Label;
    std::vector<std::string> Files;
    TMapping Mapping;
    std::vector<std::string> Steps;
};

class StepOrderTest : public ::testing::TestWithParam<TOrderRow> {};

TEST_P(StepOrderTest, NeverNeedsAnOccupiedName) {
    const TOrderRow& row = GetParam();
    TScratch s;
    s.Files(row.Files);
    auto items = Plan(s, row.Files, row.Mapping);
    ASSERT_EQ(CheckItems(items), 0u);
    EXPECT_EQ(StepNames(BuildSteps(items)), row.Steps);
}

INSTANTIATE_TEST_SUITE_P(
    RenamePlanTest, StepOrderTest,
    ::testing::Values(
        TOrderRow{"Single", {"a"}, {{"a", "b"}}, {"a>b"}},
        TOrderRow{"ChainEndFirst", {"a", "b", "c"}, {{"a", "b"}, {"b", "c"}, {"c", "d"}}, {"c>d", "b>c", "a>b"}},
        TOrderRow{"Swap", {"a", "b"}, {{"a", "b"}, {"b", "a"}}, {"a>T", "b>a", "T>b"}},
        TOrderRow{"ThreeCycle", {"a", "b", "c"}, {{"a", "b"}, {"b", "c"}, {"c", "a"}},
                  {"a>T", "c>a", "b>c", "T>b"}}),
    [](const auto& info) { return std::string(info.param.Label); });

TEST(RenamePlanTest, FolderMovesAfterItsEntries) {
    TScratch s;
    s.Files({"d/x"});
    auto items = Plan(s, {"d", "d/x"}, {{"d", "D2"}, {"x", "y"}});
    ASSERT_EQ(CheckItems(items), 0u);
    EXPECT_EQ(StepNames(BuildSteps(items)), (std::vector<std::string>{"x>y", "d>D2"}));
}

TEST(RenamePlanTest, CaseOnlyChangeFollowsTheFolder) {
    TScratch s;
    s.Files({"Photo.JPG"});
    auto items = Plan(s, {"Photo.JPG"}, {{"Photo.JPG", "photo.jpg"}});
    ASSERT_EQ(CheckItems(items), 0u);
    if (FolderIgnoresCase(s.Root(), items)) {
        // The old and the new name are one entry: a plain rename could be a
        // no-op, so it goes through a temporary name.
        EXPECT_EQ(StepNames(BuildSteps(items)), (std::vector<std::string>{"Photo.JPG>T", "T>photo.jpg"}));
    } else {
        EXPECT_EQ(StepNames(BuildSteps(items)), (std::vector<std::string>{"Photo.JPG>photo.jpg"}));
    }
}

TEST(RenamePlanTest, CaseInsensitiveFolderSeesCollisionsAcrossCase) {
    TScratch s;
    s.Files({"a", "B"});
    auto items = Plan(s, {"a", "B"}, {{"a", "b"}});
    if (!FolderIgnoresCase(s.Root(), items)) GTEST_SKIP() << "the scratch folder respects case";
    EXPECT_NE(ProblemsOf(items, "a").find("exists already"), std::string::npos);
}


TEST(RenamePlanTest, NaturalOrderAndGlobs) {
    // The second list shares long heads, with runs of digits that go on
    // past them.
    for (const std::vector<std::string>& sorted :
         {std::vector<std::string>{"", "01", "1", "2", "10", "a", "A1", "a01", "a1", "a1b", "a2", "a10", "B", "b"},
          std::vector<std::string>{"file-9", "file-10", "file-10a", "file-100", "file-0101", "file-101", "page12x",
                                   "page123"}})
        for (std::size_t i = 0; i < sorted.size(); ++i)
            for (std::size_t j = 0; j < sorted.size(); ++j)
                EXPECT_EQ(NaturalLess(sorted[i], sorted[j]), i < j) << sorted[i] << " / " << sorted[j];
    struct TRow {
        const char* Glob;
        const char* Name;
        bool Match, MatchIgnoringCase;
    };
    const TRow rows[] = {
        {"*.jpg", "a.jpg", true, true},   {"*.jpg", "a.JPG", false, true},   {"*.jpg", ".jpg", true, true},
        {"a*b*c", "aXbYc", true, true},   {"a*b*c", "aXbY", false, false},  {"?.txt", "\xC3\xA9.txt", true, true},
        {"??.txt", "\xC3\xA9.txt", false, false}, {"[a-c]1", "b1", true, true}, {"[a-c]1", "B1", false, true},
        {"[!a-c]1", "d1", true, true},    {"[^a-c]1", "a1", false, false},  {"\\*", "*", true, true},
        {"\\*", "a", false, false},       {"[ab", "[ab", true, true},        {"", "", true, true},
        {"*", "", true, true},            {"x", "", false, false},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(std::string(row.Glob) + " / " + row.Name);
        EXPECT_EQ(GlobMatch(row.Glob, row.Name, false), row.Match);
        EXPECT_EQ(GlobMatch(row.Glob, row.Name, true), row.MatchIgnoringCase);
    }
    EXPECT_FALSE(GlobMatch(std::string(40, '*') + "b", std::string(200, 'a'), false));  // bounded, no blow-up
}

}  // namespace
}  // namespace lexishift::cli
