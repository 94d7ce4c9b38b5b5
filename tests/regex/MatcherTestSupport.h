// Helpers of the matcher, substitution and bounds suites and of the fuzz
// target: run a pattern on a subject and describe the outcome in one line,
// catch the error a call raises, reach the program bytes to corrupt them,
// and the reference search that the hints are checked against.
#pragma once

#include <string>
#include <string_view>

#include "CompilerTestSupport.h"
#include "regex/LexRegex.h"

namespace lexishift::testing {

// The reference for the search hints: searches try every position that the
// start anchor and the start set allow (TLexRegex::SetTryEveryPosition).
class TStartSetOnly : public TLexRegex {
public:
    TStartSetOnly() { SetTryEveryPosition(true); }
};

// Runs f and returns the ELexRegex it raised (code -1 when none was raised).
template <class F>
ELexRegex RaisedBy(F&& f) {
    try {
        f();
    } catch (const ELexRegex& e) {
        return e;
    }
    return ELexRegex("none", -1, -1);
}

// Slots 0 .. shown-1 as "start,length" (1-based) or "-" when not set,
// separated by spaces; " +k" is appended when a higher slot k is set as well.
inline std::string SlotText(const TLexRegex& re, int shown) {
    std::string out;
    for (int slot = 0; slot < GroupSlots; ++slot) {
        const bool set = re.MatchStart(slot) != -1;
        if (slot >= shown) {
            if (set) out += " +" + std::to_string(slot);
            continue;
        }
        if (!out.empty()) out += ' ';
        out += set ? std::to_string(re.MatchStart(slot)) + "," + std::to_string(re.MatchLength(slot)) : "-";
    }
    return out;
}

inline int TokenCount(std::string_view text) {
    int n = text.empty() ? 0 : 1;
    for (const char c : text) n += c == ' ';
    return n;
}

// "none", "error N" or the slot text of the first match, showing as many
// slots as `expected` has tokens.
inline std::string Outcome(TLexRegex& re, std::string_view subject, std::string_view expected) {
    try {
        if (!re.Exec(subject)) return "none";
    } catch (const ELexRegex& e) {
        return "error " + std::to_string(e.ErrorCode);
    }
    return SlotText(re, TokenCount(expected));
}

inline std::string Outcome(std::string_view pattern, std::string_view modifiers, std::string_view subject,
                           std::string_view expected) {
    TLexRegex re;
    ApplyModifiers(re, modifiers);
    re.SetExpression(pattern);
    return Outcome(re, subject, expected);
}

// The compiled program, writable: the bytes are the object's own buffer, so
// a test can corrupt them after compiling and check that the matcher raises
// a run-time code instead of misbehaving.
inline std::uint8_t* WritableProgram(TLexRegex& re) {
    return reinterpret_cast<std::uint8_t*>(const_cast<char*>(re.ProgramBytes().data()));
}

// Offset of the first node with opcode `op` in memory order, or -1.
inline int FindNode(TLexRegex& re, Op op) {
    const std::string_view bytes = re.ProgramBytes();
    const auto* program = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const int size = static_cast<int>(bytes.size());
    for (int at = 1; at < size;) {
        if (OpAt(program + at) == op) return at;
        const int length = NodeSize(program + at, size - at);
        if (length == 0) return -1;
        at += length;
    }
    return -1;
}

}  // namespace lexishift::testing
