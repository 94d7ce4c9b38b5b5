// libFuzzer entry for the rules-file reader: the input is a rules file. It
// must parse or fail with ERulesFile (and then add no rule), never crash,
// hang or fail otherwise; and rules that parse must come back unchanged
// through the writer: FormatRulesFile, unless it refuses a text with a line
// break, parses again to the same masks, values and flags, in order, and
// writing those gives the same text.
// Built by fuzz/CMakeLists.txt; tests/cli/CMakeLists.txt replays the seeds
// in fuzz/corpus/rules as a normal test.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cli/RulesFile.h"
#include "rules/ChangerList.h"

namespace {

using lexishift::TChangerList;
using lexishift::cli::ERulesFile;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "rules file fuzzer: %s\n", what);
    std::abort();
}

bool SameRules(const TChangerList& a, const TChangerList& b) {
    if (a.Count() != b.Count()) return false;
    for (int i = 0; i < a.Count(); ++i) {
        const auto& x = *a.Items(i);
        const auto& y = *b.Items(i);
        if (x.Mask != y.Mask || x.Value != y.Value || x.Enabled != y.Enabled) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    TChangerList rules;
    rules.Add("already", "there");
    try {
        lexishift::cli::ParseRulesFile(text, "fuzz.rules", rules);
    } catch (const ERulesFile&) {
        if (rules.Count() != 1) Fail("a failed parse added rules");
        return 0;
    }
    std::string written;
    try {
        written = lexishift::cli::FormatRulesFile(rules);
    } catch (const ERulesFile&) {
        return 0;  // a text with a line break: refused, as documented
    }
    TChangerList again;
    try {
        lexishift::cli::ParseRulesFile(written, "fuzz.rules", again);
    } catch (const ERulesFile& e) {
        std::fprintf(stderr, "%s\n", e.what());
        Fail("written rules do not parse again");
    }
    if (!SameRules(rules, again)) Fail("written rules parse to other rules");
    if (lexishift::cli::FormatRulesFile(again) != written) Fail("the writer's text is no fixed point");
    return 0;
}
