// Byte-text helpers that the engine shares with its callers: the word walk
// that copies or compares a text of 8 to 64 bytes (a rule's mask, most
// file names) eight bytes at a time. For such a text a few word loads cost
// less than a library call; shorter and longer ones go to the library.
// Used by the input copy of the matcher and by the rule cache's text
// checks (src/plugin/RuleCache.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace lexishift {

constexpr bool FitsWordWalk(std::size_t size) { return size >= 8 && size <= 64; }

// The 8 bytes at p as one word, at any alignment.
inline std::uint64_t LoadWord8(const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
}

constexpr bool HasZeroByte(std::uint64_t word) {
    return ((word - 0x0101010101010101ull) & ~word & 0x8080808080808080ull) != 0;
}

// Calls visit(offset) for the words of a text of `size` bytes (8 or more):
// at 0, 8, 16, ... while the text goes on past the word, then for the last
// eight bytes, which may overlap the word before. Stops at the first visit
// that returns false, and returns false then.
template <typename TVisit>
bool ForEachWord8(std::size_t size, TVisit visit) {
    std::size_t i = 0;
    for (; i + 8 < size; i += 8)
        if (!visit(i)) return false;
    return visit(size - 8);
}

}  // namespace lexishift
