// Shared fixture of the CLI suites: a scratch folder (tests/support's
// TTempDir) with files whose content is their original name, so a test can
// tell that no file was lost, overwritten or mixed up.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "platform/portable/RegistryMemory.h"
#include "settings/RegistryUtils.h"
#include "support/TempDir.h"

namespace lexishift::cli::testing {

namespace fs = std::filesystem;

class TScratch : public lexishift::test::TTempDir {
public:
    const fs::path& Root() const { return Path(); }

    // Creates files (content = name) below the root; "sub/x" creates sub.
    void Files(const std::vector<std::string>& names) const {
        for (const std::string& n : names) {
            fs::path p = Root() / n;
            fs::create_directories(p.parent_path());
            std::ofstream(p, std::ios::binary) << n;
        }
    }

    // name -> content of every file directly in `folder` (default the root).
    std::map<std::string, std::string> Listing(const std::string& folder = "") const {
        std::map<std::string, std::string> out;
        for (const auto& e : fs::directory_iterator(folder.empty() ? Root() : Root() / folder)) {
            out[e.path().filename().string()] = e.is_regular_file() ? test::ReadFileBytes(e.path()) : "<dir>";
        }
        return out;
    }
};

using TListing = std::map<std::string, std::string>;

// The command as a test runs it: the store in memory, the output kept, the
// journal where the test says.
struct TTestCli {
    platform::TRegistryMemory Registry;
    std::ostringstream Out, Err;
    TCliContext Context(const fs::path& journal) {
        TCliContext c;
        c.Out = &Out;
        c.Err = &Err;
        c.OpenStore = [this] { return std::make_unique<TRegistryUtils>(Registry); };
        c.StoreName = [] { return std::string("the test store"); };
        c.JournalFile = journal;
        return c;
    }
};

}  // namespace lexishift::cli::testing
