// The parts of platform/Files.h that are the same on every system.
#include "platform/Files.h"
#include "platform/portable/FilesCommon.h"

#include <system_error>

namespace lexishift::platform {

std::string QuotedPath(const std::filesystem::path& path) {
    // Appended piece by piece: GCC 12 warns (wrongly) about "x" + std::string&&.
    std::string out;
    out += '"';
    out += PathText(path);
    out += '"';
    return out;
}

namespace files {

std::string TemporaryPrefix(const std::filesystem::path& file) {
    return PathText(file.filename()) + ".tmp-";
}

void RemoveStaleTemporaries(const std::filesystem::path& folder, const std::string& prefix) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder.empty() ? std::filesystem::path(".") : folder, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string name = PathText(it->path().filename());
        if (name.size() == prefix.size() + TemporaryTailLength && name.compare(0, prefix.size(), prefix) == 0) {
            std::error_code ignored;
            std::filesystem::remove(it->path(), ignored);
        }
    }
}

}  // namespace files
}  // namespace lexishift::platform
