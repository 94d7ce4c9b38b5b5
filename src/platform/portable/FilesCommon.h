// What the two implementations of platform/Files.h share, for their own
// sources only.
#pragma once

#include <filesystem>
#include <string>

namespace lexishift::platform::files {

// "<name>.tmp-": the start of the temporary files that replace `file`,
// which end in TemporaryTailLength more characters.
std::string TemporaryPrefix(const std::filesystem::path& file);
inline constexpr std::size_t TemporaryTailLength = 6;

// Removes the temporary files a killed writer left in `folder`; call it with
// the lock held, so that no other writer can be writing one now.
void RemoveStaleTemporaries(const std::filesystem::path& folder, const std::string& prefix);

}  // namespace lexishift::platform::files
