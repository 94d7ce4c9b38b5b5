// progcheck: the engine's observable results on a large, fixed set of
// patterns, for proving that a change of the engine's code changes none of
// them. For every pattern under every one of the 64 modifier sets it
// records the compiled program's bytes (or the compile error with its
// position), the search hints and the start set, then every match of Exec
// and the ExecNext loop with all slots, and ReplaceAll's text, on fixed and
// random subjects. It uses only the public interface, so the same source
// builds against any revision of the engine (scripts/program-check.sh).
//
//   progcheck [-v] [COUNT]
//
// Prints one line per pattern: its index and a 64-bit digest of all of the
// above. With -v it prints the records themselves. COUNT random patterns
// (default 30000) follow the fixed ones; the generator is seeded, so the
// list is the same on every run.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "regex/LexRegex.h"

namespace {

using lexishift::ELexRegex;
using lexishift::TLexRegex;

struct TRandom {
    std::uint64_t State;
    std::uint32_t Next() {
        State = State * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>(State >> 33);
    }
    std::uint32_t Below(std::uint32_t n) { return Next() % n; }
};

const char* const Pieces[] = {
    "a", "b", "A", "x", "0", "9", "_", "-", ".", " ", "é", "É", "\xe0", "\xff", "\xb5", "\xa0",
    "\\d", "\\D", "\\w", "\\W", "\\s", "\\S", "\\b", "\\B", "\\A", "\\Z", "^", "$", "\\1", "\\2", "\\3",
    "[a-c]", "[^a]", "[ab]", "[^ab_]", "[a-zA-Z]", "[\\d.]", "[\\w-]", "[^\\s]", "[а-я]", "[\xc0-\xdf]",
    "[]a]", "[a-]", "[z-a]", "[\\x41-\\x43]", "[\\n\\r]", "\\x41", "\\x{42}", "\\x00", "\\n", "\\t", "\\.",
    "\\*", "\\\\", "(", ")", "(", ")", "(?:", "(?i)", "(?-i)", "(?m)", "(?s)", "(?x)", "(?#c)", "(?g)", "(?-g)",
    "|", "*", "+", "?", "*?", "+?", "??", "{2}", "{1,3}", "{0,}", "{,2}", "{2,1}", "{3,}?", "{",
    "abc", "IMG_", "copy", "[", "]", "}", "#", "\\", "\\Q", "\\e", "(?r)", "(?-r)",
};

std::string RandomPattern(TRandom& rng) {
    std::string p;
    const int n = 1 + rng.Below(9);
    for (int i = 0; i < n; ++i) p += Pieces[rng.Below(sizeof Pieces / sizeof Pieces[0])];
    return p;
}

const char* const FixedPatterns[] = {
    "", "a", "abc", "a*", "(a*)*", "(a|b)*c", "^(\\d+)-(\\d+)$", "\\s*\\[[^\\]]*\\]",
    "\\s+(-\\s+copy|copy|\\(\\d+\\))(\\.[a-z0-9]+)$", "(\\d{2})\\.(\\d{2})\\.(\\d{4})",
    "^(.*) - (.*)(\\.[a-z0-9]+)$", "^(\\d)([ ._-])", "\\.jpeg$", "\\.MP3$", "^(IMG|DSCN?)_?", " ",
    "([_.-])[_.-]+", "^Thumbs\\.db$", "a*-", "(?i)-1", "^0a", "(a)|b", "(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)(l)(m)(n)",
    "(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)(l)(m)(n)(o)", "((((((((((a))))))))))", "(a+)+b", "(a|aa)*b", "x{2,5}?y",
    "(ab){2,}", "(ab){0,1}?", "[[:alpha:]]", "a{2147483647}", "a{99999999999}", "\\", "(", ")", "[", "[a", "a**",
};

const char* const FixedSubjects[] = {
    "", "a", "ab_c", "a__b..c-d_", "A - B.mp3", "12.03.2016 scan 1.2.3", "07 - Artist - Title [FLAC].mp3",
    "ab\nab\r\nb\rba", "IMG_20160726_173424.jpeg", "aAbB aab abab", "--", "-a", "-1-", "0a",
    "a - Copy.jpg b (2).JPG  c copy.png", "x Copy.jpg", "\xe9\xc9 caf\xe9 CAF\xc9 \xe0\xff\xb5\xa0",
    "\xd0\xb0\xd1\x8f \xc0\xdf", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaab",
};

const char SubjectAlphabet[] = "aAbBxX01239_- .\n\r\xe9\xc9\xe0\xff\xb5[]()c";

struct TDigest {
    std::uint64_t Value = 1469598103934665603ull;
    bool Verbose = false;
    void Add(std::string_view s) {
        for (const char c : s) Value = (Value ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        Value = (Value ^ 0xFF) * 1099511628211ull;
        if (Verbose) std::printf("    %s\n", Escaped(s).c_str());
    }
    static std::string Escaped(std::string_view s) {
        std::string out;
        char cell[8];
        for (const char c : s) {
            const auto b = static_cast<unsigned char>(c);
            if (b >= 32 && b < 127) {
                out += c;
            } else {
                std::snprintf(cell, sizeof cell, "\\x%02x", b);
                out += cell;
            }
        }
        return out;
    }
};

std::string Hex(std::string_view bytes) {
    std::string out;
    char cell[4];
    for (const char c : bytes) {
        std::snprintf(cell, sizeof cell, "%02x", static_cast<unsigned char>(c));
        out += cell;
    }
    return out;
}

std::string Slots(TLexRegex& re) {
    std::string out;
    for (int slot = 0; slot < lexishift::GroupSlots; ++slot)
        out += std::to_string(re.MatchStart(slot)) + "," + std::to_string(re.MatchLength(slot)) + " ";
    return out;
}

void CheckOne(const std::string& pattern, int modifiers, const std::vector<std::string>& subjects, TDigest& d) {
    TLexRegex re;
    re.SetMatchStepLimit(20000);
    for (int index = 1; index <= 6; ++index) re.SetModifierByIndex(index, (modifiers >> (index - 1)) & 1);
    re.SetExpression(pattern);
    try {
        re.EnsureCompiled();
    } catch (const ELexRegex& e) {
        d.Add("compile error " + std::to_string(e.ErrorCode) + " at " + std::to_string(e.ErrorPos) + ": " + e.what());
        return;
    }
    d.Add("program " + Hex(re.ProgramBytes()));
    std::string hints = "first " + std::to_string(static_cast<unsigned char>(re.FirstCharHint())) + " anchored " +
                        std::to_string(re.AnchoredStartHint()) + " must " + Hex(re.MustStringHint()) + " mustci " +
                        Hex(re.MustStringCIHint()) + " set ";
    hints += Hex(std::string_view(reinterpret_cast<const char*>(re.StartCharSetHint()), 32));
    d.Add(hints);
    for (const std::string& subject : subjects) {
        std::string out = "on " + subject + ": ";
        try {
            for (bool found = re.Exec(subject); found; found = re.ExecNext()) out += Slots(re) + "; ";
            out += "end " + Slots(re);
        } catch (const ELexRegex& e) {
            out += "error " + std::to_string(e.ErrorCode) + " " + Slots(re);
        }
        try {
            out += " | " + re.ReplaceAll(subject, "<$1|$&>", true);
        } catch (const ELexRegex& e) {
            out += " | error " + std::to_string(e.ErrorCode);
        }
        d.Add(out);
    }
    int pos = 0, len = 0;
    const std::string applied = lexishift::ApplyRenameRule(pattern, "[$1]", subjects.back(), pos, len);
    d.Add("apply " + applied + " " + std::to_string(pos) + " " + std::to_string(len));
}

}  // namespace

int main(int argc, char** argv) {
    bool verbose = false;
    long count = 30000;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-v") == 0) verbose = true;
        else count = std::strtol(argv[i], nullptr, 10);
    }
    std::vector<std::string> patterns(std::begin(FixedPatterns), std::end(FixedPatterns));
    TRandom rng{20261225};
    for (long i = 0; i < count; ++i) patterns.push_back(RandomPattern(rng));
    for (std::size_t index = 0; index < patterns.size(); ++index) {
        std::vector<std::string> subjects(std::begin(FixedSubjects), std::end(FixedSubjects));
        for (int k = 0; k < 3; ++k) {
            std::string s;
            const int n = rng.Below(24);
            for (int i = 0; i < n; ++i) s += SubjectAlphabet[rng.Below(sizeof SubjectAlphabet - 1)];
            subjects.push_back(s);
        }
        TDigest d;
        d.Verbose = verbose;
        if (verbose) std::printf("%zu %s\n", index, TDigest::Escaped(patterns[index]).c_str());
        for (int modifiers = 0; modifiers < 64; ++modifiers) {
            if (verbose) std::printf("  modifiers %d\n", modifiers);
            CheckOne(patterns[index], modifiers, subjects, d);
        }
        std::printf("%zu %016llx\n", index, static_cast<unsigned long long>(d.Value));
    }
    return 0;
}
