// libFuzzer entry for the regex engine. The input is split at the byte 0x1F
// into pattern, modifier letters, subject and template (missing parts are
// empty); each is capped so that one input stays fast. It compiles, runs
// Exec and the ExecNext loop, expands the template after every match, runs
// ReplaceAll and ApplyRenameRule, and checks what must hold:
//   - every set slot lies inside the subject; ExecNext always moves on;
//   - ReplaceAll equals the same replacement built from Exec/ExecNext, and
//     ReplaceAllAfterExec after an Exec gives its result or its error;
//   - ApplyRenameRule never throws and reports 0, 0 or a real match;
//   - the search hints agree with a search that uses only the start set:
//     the same matches, the same groups, the same slots after the search
//     that fails.
// With a '!' among the modifier letters it also damages the compiled
// program with (offset, value) pairs taken from the template and searches
// again: a corrupt program may raise any run-time code but must not crash.
// With a 'u' among them everything runs in the Utf8 text mode (and
// ApplyRenameRule with TTextMode::Utf8), which must also keep characters
// whole: every set slot, and ApplyRenameRule's match, starts and ends where
// a character (or an ill-formed sequence) of the subject begins, or at its
// end; and when pattern, subject and template are well-formed UTF-8, so is
// every expansion, ReplaceAll's text and ApplyRenameRule's.
// Built by fuzz/CMakeLists.txt; tests/regex/matcher.cmake replays the seeds
// in fuzz/corpus/regex as a normal test.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "../tests/regex/MatcherTestSupport.h"  // TStartSetOnly
#include "regex/LexRegex.h"
#include "regex/LexRegexUnicode.h"

namespace {

using lexishift::ELexRegex;
using lexishift::TLexRegex;
using lexishift::TTextMode;
using lexishift::testing::TStartSetOnly;

constexpr std::size_t PatternCap = 256;
constexpr std::size_t SubjectCap = 1024;
constexpr std::size_t TemplateCap = 128;
constexpr std::size_t ApplySubjectCap = 48;  // ApplyRenameRule runs with the full default budget
constexpr std::int64_t FuzzStepLimit = 200000;

void Check(bool ok) {
    if (!ok) std::abort();
}

std::vector<std::string_view> Split(std::string_view in) {
    std::vector<std::string_view> parts;
    while (parts.size() < 3) {
        const std::size_t at = in.find('\x1f');
        if (at == std::string_view::npos) break;
        parts.push_back(in.substr(0, at));
        in.remove_prefix(at + 1);
    }
    parts.push_back(in);
    while (parts.size() < 4) parts.emplace_back();
    return parts;
}

std::string_view Cap(std::string_view s, std::size_t n) { return s.substr(0, n); }

// The subject as the engine sees it: up to its first NUL.
std::size_t TextLength(std::string_view s) {
    const std::size_t nul = s.find('\0');
    return nul == std::string_view::npos ? s.size() : nul;
}

// Where a slot may start or end in Utf8 mode: Edges[k] is true when a
// character or an ill-formed sequence (its maximal subpart) begins at byte
// k, or k is the end of the text. All true in Ansi mode.
struct TEdges {
    std::vector<bool> At;
    TEdges(std::string_view text, TTextMode mode) : At(text.size() + 1, mode == TTextMode::Ansi) {
        At[text.size()] = true;
        if (mode == TTextMode::Ansi) return;
        const char* end = text.data() + text.size();
        for (std::size_t k = 0; k < text.size();) {
            At[k] = true;
            char32_t cp;
            const int n = lexishift::unicode::DecodeUtf8(text.data() + k, end, cp);
            k += static_cast<std::size_t>(n < 0 ? -n : n);
        }
    }
};

void CheckSlots(const TLexRegex& re, std::size_t length, const TEdges& edges) {
    for (int slot = 0; slot < lexishift::GroupSlots; ++slot) {
        const int start = re.MatchStart(slot);
        const int len = re.MatchLength(slot);
        Check((start == -1) == (len == -1));
        if (start == -1) continue;
        Check(start >= 1 && len >= 0 && static_cast<std::size_t>(start - 1 + len) <= length);
        Check(edges.At[static_cast<std::size_t>(start - 1)] && edges.At[static_cast<std::size_t>(start - 1 + len)]);
    }
    Check(re.MatchStart(0) != -1);
}

// In Utf8 mode well-formed input must give well-formed output.
void CheckWellFormed(bool inputWellFormed, std::string_view output) {
    if (inputWellFormed) Check(lexishift::unicode::IsWellFormedUtf8(output));
}

void CheckSameSlots(const TLexRegex& re, const TLexRegex& reference) {
    for (int slot = 0; slot < lexishift::GroupSlots; ++slot) {
        Check(re.MatchStart(slot) == reference.MatchStart(slot));
        Check(re.MatchLength(slot) == reference.MatchLength(slot));
    }
}

void Configure(TLexRegex& re, std::string_view letters, TTextMode mode) {
    re.SetTextMode(mode);
    int bits = re.ModifierBits();
    TLexRegex::ParseModifierLetters(letters, bits);  // stops at the first other character
    for (int index = 1; index <= 6; ++index) re.SetModifierByIndex(index, (bits >> (index - 1)) & 1);
    re.SetMatchStepLimit(FuzzStepLimit);
}

// Returns false when a search ran out of its (small) step budget.
bool RunSearches(std::string_view pattern, std::string_view letters, TTextMode mode, std::string_view subject,
                 std::string_view tmpl) {
    // Only a well-formed whole is bound to give well-formed output (the
    // engine reads the subject up to its first NUL, and a NUL is ASCII).
    const bool wellFormed = mode == TTextMode::Utf8 && lexishift::unicode::IsWellFormedUtf8(pattern) &&
                            lexishift::unicode::IsWellFormedUtf8(subject) && lexishift::unicode::IsWellFormedUtf8(tmpl);
    TLexRegex re;
    Configure(re, letters, mode);
    re.SetExpression(pattern);
    // Half the inputs search as a kept object does, from its third input on
    // (with the byte table of the start and prefix sets).
    if (!subject.empty() && (subject[0] & 1)) {
        try {
            if (re.EnsureCompiled()) {
                re.SetInputString("");
                re.SetInputString("");
            }
        } catch (const ELexRegex&) {
        }
    }
    TStartSetOnly reference;
    Configure(reference, letters, mode);
    reference.SetExpression(pattern);
    bool referenceOn = true;  // until the reference fails or ends
    const std::size_t length = TextLength(subject);
    const TEdges edges(subject.substr(0, length), mode);
    std::string manual;
    bool manualDone = false;
    bool withinBudget = true;
    try {
        std::size_t prev = 0, rounds = 0;
        for (bool found = re.Exec(subject); found; found = re.ExecNext()) {
            CheckSlots(re, length, edges);
            if (referenceOn) {
                try {
                    const bool again = rounds == 0 ? reference.Exec(subject) : reference.ExecNext();
                    Check(again);
                    CheckSameSlots(re, reference);
                } catch (const ELexRegex&) {
                    referenceOn = false;  // the reference may spend more steps
                }
            }
            Check(++rounds <= length + 1);  // every ExecNext starts further on
            const auto start = static_cast<std::size_t>(re.MatchStart(0) - 1);
            Check(start >= prev);
            manual.append(subject.substr(prev, start - prev));
            const std::string expansion = re.ExpandTemplate(tmpl);
            CheckWellFormed(wellFormed, expansion);
            manual += expansion;
            prev = start + static_cast<std::size_t>(re.MatchLength(0));
        }
        manual.append(subject.substr(prev));
        manualDone = true;
        if (referenceOn) {
            try {
                Check(!(rounds == 0 ? reference.Exec(subject) : reference.ExecNext()));
                CheckSameSlots(re, reference);  // as the failed search left them
            } catch (const ELexRegex&) {
            }
        }
    } catch (const ELexRegex& e) {
        withinBudget = e.ErrorCode != lexishift::ErrStepLimitExceeded;
    }
    int allCode = -1;  // the error of ReplaceAll, -1 for none
    std::string all;
    try {
        all = re.ReplaceAll(subject, tmpl, true);
        CheckWellFormed(wellFormed, all);
        if (manualDone) Check(all == manual);
    } catch (const ELexRegex& e) {
        // Only the shared budget may fail where the separate searches passed.
        if (manualDone) Check(e.ErrorCode == lexishift::ErrStepLimitExceeded);
        allCode = e.ErrorCode;
    }
    // ReplaceAllAfterExec after a match: the result, or the error, of ReplaceAll.
    TLexRegex after;
    Configure(after, letters, mode);
    after.SetExpression(pattern);
    try {
        if (after.Exec(subject)) {
            int code = -1;
            std::string text;
            try {
                text = after.ReplaceAllAfterExec(subject, tmpl, true);
            } catch (const ELexRegex& e) {
                code = e.ErrorCode;
            }
            Check(code == allCode);
            if (code == -1) Check(text == all);
        }
    } catch (const ELexRegex&) {
    }
    return withinBudget;
}

void RunCorrupted(std::string_view pattern, std::string_view letters, TTextMode mode, std::string_view subject,
                  std::string_view edits) {
    TLexRegex re;
    Configure(re, letters, mode);
    re.SetExpression(pattern);
    try {
        if (!re.EnsureCompiled()) return;
    } catch (const ELexRegex&) {
        return;
    }
    auto* program = reinterpret_cast<std::uint8_t*>(const_cast<char*>(re.ProgramBytes().data()));
    const std::size_t size = re.ProgramBytes().size();
    for (std::size_t i = 0; i + 1 < edits.size(); i += 2)
        program[1 + static_cast<std::uint8_t>(edits[i]) % (size - 1)] = static_cast<std::uint8_t>(edits[i + 1]);
    try {
        const TEdges anywhere(subject.substr(0, TextLength(subject)), TTextMode::Ansi);  // a damaged program may split
        for (bool found = re.Exec(subject); found; found = re.ExecNext()) CheckSlots(re, TextLength(subject), anywhere);
    } catch (const ELexRegex&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string_view> parts = Split({reinterpret_cast<const char*>(data), size});
    const std::string_view pattern = Cap(parts[0], PatternCap);
    std::string letters(Cap(parts[1], 8));
    const std::string_view subject = Cap(parts[2], SubjectCap);
    const std::string_view tmpl = Cap(parts[3], TemplateCap);

    const bool corrupt = letters.find('!') != std::string::npos;
    const TTextMode mode = letters.find('u') != std::string::npos ? TTextMode::Utf8 : TTextMode::Ansi;
    std::erase(letters, '!');
    std::erase(letters, 'u');
    if (corrupt) {
        RunCorrupted(pattern, letters, mode, subject, tmpl);
        return 0;
    }
    // ApplyRenameRule has the full budget of ten million steps per search;
    // an input whose searches already ran out of the small one would only
    // slow the fuzzer down there.
    if (!RunSearches(pattern, letters, mode, subject, tmpl)) return 0;

    const std::string_view name = Cap(subject, ApplySubjectCap);
    int pos = -1, len = -1;
    const std::string result = mode == TTextMode::Utf8
                                   ? lexishift::ApplyRenameRule(pattern, tmpl, name, pos, len, mode)
                                   : lexishift::ApplyRenameRule(pattern, tmpl, name, pos, len);
    if (pos == 0) {
        Check(len == 0 && result.empty());
    } else {
        Check(pos >= 1 && len >= 0 && static_cast<std::size_t>(pos - 1 + len) <= TextLength(name));
        const TEdges edges(name.substr(0, TextLength(name)), mode);
        Check(edges.At[static_cast<std::size_t>(pos - 1)] && edges.At[static_cast<std::size_t>(pos - 1 + len)]);
    }
    // The rule's rewriting of backslashes keeps whole characters as well.
    CheckWellFormed(mode == TTextMode::Utf8 && lexishift::unicode::IsWellFormedUtf8(pattern) &&
                        lexishift::unicode::IsWellFormedUtf8(name) && lexishift::unicode::IsWellFormedUtf8(tmpl),
                    result);
    return 0;
}
