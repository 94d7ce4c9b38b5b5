// Shared fixture of the CLI suites: a scratch folder with files whose
// content is their original name, so a test can tell that no file was lost,
// overwritten or mixed up.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace lexishift::cli::testing {

namespace fs = std::filesystem;

class TScratch {
public:
    TScratch() {
        std::random_device rd;
        for (int attempt = 0; attempt < 100; ++attempt) {
            fs::path p = fs::temp_directory_path() / ("lexishift-cli-" + std::to_string(rd()));
            std::error_code ec;
            if (fs::create_directory(p, ec)) {
                FRoot = fs::canonical(p);
                return;
            }
        }
        throw std::runtime_error("no scratch folder");
    }
    ~TScratch() {
        std::error_code ec;
        fs::remove_all(FRoot, ec);
    }
    TScratch(const TScratch&) = delete;
    TScratch& operator=(const TScratch&) = delete;

    const fs::path& Root() const { return FRoot; }
    fs::path operator/(const std::string& name) const { return FRoot / name; }

    // Creates files (content = name) below the root; "sub/x" creates sub.
    void Files(const std::vector<std::string>& names) const {
        for (const std::string& n : names) {
            fs::path p = FRoot / n;
            fs::create_directories(p.parent_path());
            std::ofstream(p, std::ios::binary) << n;
        }
    }

    // name -> content of every file directly in `folder` (default the root).
    std::map<std::string, std::string> Listing(const std::string& folder = "") const {
        std::map<std::string, std::string> out;
        for (const auto& e : fs::directory_iterator(folder.empty() ? FRoot : FRoot / folder)) {
            std::string content;
            if (e.is_regular_file()) {
                std::ifstream in(e.path(), std::ios::binary);
                std::stringstream s;
                s << in.rdbuf();
                content = s.str();
            } else {
                content = "<dir>";
            }
            out[e.path().filename().string()] = content;
        }
        return out;
    }

private:
    fs::path FRoot;
};

using TListing = std::map<std::string, std::string>;

}  // namespace lexishift::cli::testing
