// Temporary folders for tests: see TempDir.h.
#include "support/TempDir.h"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace lexishift::test {

// Creates a folder with a random name and keeps its resolved path, which the destructor deletes
// with its contents. The two file helpers read and write whole files in binary mode, so no line
// ending is translated.
TTempDir::TTempDir() {
    std::random_device seed;
    std::mt19937_64 random(seed());
    std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::ostringstream name;
        name << "lexishift-test-" << std::hex << random();
        std::filesystem::path candidate = base / name.str();
        std::error_code error;
        // Returns false without an error when the folder already exists, so a name in use just
        // leads to the next attempt.
        if (std::filesystem::create_directory(candidate, error)) {
            // Without symbolic links in it, so that paths the code under
            // test resolves compare equal to ours.
            FPath = std::filesystem::canonical(candidate);
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder in " + base.string());
}

TTempDir::~TTempDir() {
    std::error_code ignored;
    // The overload with an error code reports a failure there, where the other one would throw out
    // of a destructor.
    std::filesystem::remove_all(FPath, ignored);
}

std::string ReadFileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    // For a file that did not open this inserts nothing, which leaves the empty string.
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteFileBytes(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

}  // namespace lexishift::test
