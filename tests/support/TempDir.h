// A fresh folder under the system's temporary folder (its path without
// symbolic links), removed with all its contents when the object goes. The
// one scratch folder of every suite (the CLI suites' TScratch builds on it).
#pragma once

#include <filesystem>
#include <string>

namespace lexishift::test {

class TTempDir {
public:
    TTempDir();
    ~TTempDir();
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;

    const std::filesystem::path& Path() const { return FPath; }
    std::filesystem::path operator/(const std::string& name) const { return FPath / name; }

private:
    std::filesystem::path FPath;
};

// The whole content of a file as bytes ("" when it does not exist).
std::string ReadFileBytes(const std::filesystem::path& file);
void WriteFileBytes(const std::filesystem::path& file, const std::string& bytes);

}  // namespace lexishift::test
