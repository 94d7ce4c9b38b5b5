// The rename flows of PerfFlows.h. Each peer is used the way its own
// documentation suggests for "replace every match, ignoring case": PCRE2's
// pcre2_substitute with PCRE2_SUBSTITUTE_GLOBAL (and PCRE2_UTF | PCRE2_UCP
// for UTF-8 names), std::regex_replace and boost::regex_replace with
// ECMAScript syntax, RE2::GlobalReplace. A mask that an engine rejects
// gives the empty result, as in our rename pass.
#include "PerfFlows.h"

// Must stand before the include of pcre2.h: the header uses it to map names such as pcre2_compile
// to the library for 8-bit code units, the one that takes the bytes of a std::string.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <benchmark/benchmark.h>
#include <pcre2.h>
#include <re2/re2.h>

#include <array>
#include <boost/regex.hpp>
#include <regex>

#include "PerfAlloc.h"
#include "plugin/RuleCache.h"
#include "regex/LexRegex.h"

namespace lexishift::perf {

namespace {

// ------------------------------------------------------------ ours

template <TTextMode Mode>
class TOursFresh final : public TRenameFlow {
public:
    void Prepare(const std::vector<TPerfRule>& rules) override { FRules = rules; }
    void ApplyRule(std::size_t index, const std::string& text, std::string& out) override {
        // The call needs both variables, but nothing reads them afterwards: the flow hands on the
        // text alone.
        int pos = 0, len = 0;
        if constexpr (Mode == TTextMode::Ansi)
            out = ApplyRenameRule(FRules[index].Mask, FRules[index].Value, text, pos, len);
        else
            out = ApplyRenameRule(FRules[index].Mask, FRules[index].Value, text, pos, len, Mode);
    }

private:
    std::vector<TPerfRule> FRules;
};

// One class for both text modes, the mode a constructor argument: with a
// template per mode TRuleCache::Apply had two call sites and was no longer
// inlined here, which put 38 instructions of call and argument passing on
// every cached rule application (469 -> 507 for ours-cached, the rule
// cache's code unchanged).
class TOursCached final : public TRenameFlow {
public:
    explicit TOursCached(TTextMode mode) : FCache(mode) {}
    void Prepare(const std::vector<TPerfRule>& rules) override {
        FRules = rules;
        // The cache is asked by rule index, and a new list may hold another rule at the same
        // index, so each Prepare starts with an empty cache.
        FCache.Clear();
    }
    void ApplyRule(std::size_t index, const std::string& text, std::string& out) override {
        int pos = 0, len = 0;
        out = FCache.Apply(index, FRules[index].Mask, FRules[index].Value, text, pos, len);
    }

private:
    std::vector<TPerfRule> FRules;
    TRuleCache FCache;
};

// ------------------------------------------------------------ PCRE2

class TPcre2Flow final : public TRenameFlow {
public:
    // PerApplication compiles and frees inside ApplyRule, so its cost lands in the timed loop.
    // Once compiles in Prepare and keeps the code. Jit does the same and adds a pcre2_jit_compile
    // call.
    enum class EMode { PerApplication, Once, Jit };
    // utf: the names are UTF-8, matched by characters with Unicode
    // properties (PCRE2_UTF | PCRE2_UCP), as our Utf8 mode does.
    explicit TPcre2Flow(EMode mode, bool utf = false) : FMode(mode), FUtf(utf) {
        // The general context carries the allocation functions. The compile and match contexts are
        // made from it, and match data is created with it, so compiled patterns and match data get
        // their memory through CountingMalloc as well.
        FGeneral = pcre2_general_context_create(&CountingMalloc, &CountingFree, nullptr);
        FCompile = pcre2_compile_context_create(FGeneral);
        FMatch = pcre2_match_context_create(FGeneral);
        FBuffer.resize(1024);
    }
    ~TPcre2Flow() override {
        Release();
        pcre2_match_context_free(FMatch);
        pcre2_compile_context_free(FCompile);
        pcre2_general_context_free(FGeneral);
    }
    void Prepare(const std::vector<TPerfRule>& rules) override {
        // Frees what an earlier Prepare compiled. Without this the new entries would be appended
        // behind the old ones and ApplyRule's index would reach the wrong pattern.
        Release();
        FRules = rules;
        // FCodes and FData stay empty in this mode; ApplyRule must therefore test the mode before
        // it indexes them.
        if (FMode == EMode::PerApplication) return;
        for (const TPerfRule& rule : FRules) {
            pcre2_code* code = Compile(rule.Mask);
            // The result can be ignored: pcre2_substitute uses the JIT code when there is some and
            // otherwise runs the interpreter on the same pattern.
            if (code && FMode == EMode::Jit) pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
            // A rejected mask still gets an entry, a null one, so that FCodes, FData and FRules
            // share one index. If the second of three masks is rejected, index 2 still finds the
            // third.
            FCodes.push_back(code);
            FData.push_back(code ? pcre2_match_data_create_from_pattern(code, FGeneral) : nullptr);
        }
    }
    void ApplyRule(std::size_t index, const std::string& text, std::string& out) override {
        if (FMode != EMode::PerApplication) {
            Substitute(FCodes[index], FData[index], text, FRules[index].Value, out);
            return;
        }
        pcre2_code* code = Compile(FRules[index].Mask);
        pcre2_match_data* data = code ? pcre2_match_data_create_from_pattern(code, FGeneral) : nullptr;
        Substitute(code, data, text, FRules[index].Value, out);
        // Both free functions accept null, so a rejected mask needs no branch of its own here.
        pcre2_match_data_free(data);
        pcre2_code_free(code);
    }

private:
    // Returns null for a mask PCRE2 rejects; otherwise the caller owns the code and must free it.
    // The error number and offset are required by the API but not used. PCRE2_MULTILINE lets ^ and
    // $ match at line breaks inside the text too.
    pcre2_code* Compile(const std::string& mask) {
        int error = 0;
        PCRE2_SIZE offset = 0;
        return pcre2_compile(reinterpret_cast<PCRE2_SPTR>(mask.data()), mask.size(),
                             PCRE2_CASELESS | PCRE2_MULTILINE | (FUtf ? PCRE2_UTF | PCRE2_UCP : 0), &error,
                             &offset, FCompile);
    }
    void Substitute(pcre2_code* code, pcre2_match_data* data, const std::string& text, const std::string& value,
                    std::string& out) {
        if (!code || !data) {
            out.clear();
            return;
        }
        // Runs a second time only after the output buffer proved too small.
        for (;;) {
            // Set anew on each turn because PCRE2 overwrites it: capacity going in, length of the
            // result without its closing zero coming out. On overflow,
            // PCRE2_SUBSTITUTE_OVERFLOW_LENGTH makes it the size needed, with the zero counted. A
            // result of 1500 bytes against 1024 gives 1501, the buffer grows to 1502, and the next
            // call reports 1500.
            PCRE2_SIZE length = FBuffer.size();
            const int rc = pcre2_substitute(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0,
                                            PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH, data,
                                            FMatch, reinterpret_cast<PCRE2_SPTR>(value.data()), value.size(),
                                            reinterpret_cast<PCRE2_UCHAR*>(FBuffer.data()), &length);
            if (rc == PCRE2_ERROR_NOMEMORY) {
                FBuffer.resize(length + 1);
                continue;
            }
            // A positive rc is the number of replacements made. Zero must become empty text, since
            // PCRE2 would otherwise hand back a plain copy of the input.
            if (rc > 0)
                out.assign(FBuffer.data(), length);
            else
                out.clear();  // no match (0) or an error
            return;
        }
    }
    // Clearing the lists after freeing keeps a later call, from Prepare or the destructor, from
    // freeing the same handles twice.
    void Release() {
        for (pcre2_match_data* d : FData) pcre2_match_data_free(d);
        for (pcre2_code* c : FCodes) pcre2_code_free(c);
        FData.clear();
        FCodes.clear();
    }

    EMode FMode;
    bool FUtf;
    pcre2_general_context* FGeneral = nullptr;
    pcre2_compile_context* FCompile = nullptr;
    pcre2_match_context* FMatch = nullptr;
    std::vector<TPerfRule> FRules;
    std::vector<pcre2_code*> FCodes;
    std::vector<pcre2_match_data*> FData;
    // Kept between calls, so growth for a long result is paid once. ApplyRule writes to it and to
    // the match data, so one flow object serves one thread at a time.
    std::vector<char> FBuffer;
};

// ------------------------------------------------------------ std::regex, Boost.Regex

class TStdRegexFlow final : public TRenameFlow {
public:
    explicit TStdRegexFlow(bool perApplication) : FPerApplication(perApplication) {}
    void Prepare(const std::vector<TPerfRule>& rules) override {
        FRules = rules;
        FRegexes.clear();
        if (FPerApplication) return;
        // Compile gives null for a rejected mask, which is stored like any other entry and keeps
        // the indexes in step with FRules.
        for (const TPerfRule& rule : FRules) FRegexes.push_back(Compile(rule.Mask));
    }
    void ApplyRule(std::size_t index, const std::string& text, std::string& out) override {
        try {
            if (FPerApplication) {
                const std::unique_ptr<std::regex> re = Compile(FRules[index].Mask);
                out = re ? std::regex_replace(text, *re, FRules[index].Value) : std::string();
            } else {
                const std::regex* re = FRegexes[index].get();
                // When nothing matches, regex_replace returns an unchanged copy, not empty text.
                // RenameName then swaps in an equal string, so the name comes out the same either
                // way.
                out = re ? std::regex_replace(text, *re, FRules[index].Value) : std::string();
            }
        } catch (const std::exception&) {
            out.clear();  // error_complexity, error_stack
        }
    }

private:
    // Turns the constructor's exception into null, so that one rejected mask does not stop Prepare
    // for the rest of the list.
    static std::unique_ptr<std::regex> Compile(const std::string& mask) {
        try {
            return std::make_unique<std::regex>(mask, std::regex::ECMAScript | std::regex::icase);
        } catch (const std::regex_error&) {
            return nullptr;
        }
    }
    bool FPerApplication;
    std::vector<TPerfRule> FRules;
    std::vector<std::unique_ptr<std::regex>> FRegexes;
};

class TBoostFlow final : public TRenameFlow {
public:
    void Prepare(const std::vector<TPerfRule>& rules) override {
        FRules = rules;
        FRegexes.clear();
        for (const TPerfRule& rule : FRules) {
            try {
                FRegexes.push_back(std::make_unique<boost::regex>(rule.Mask, boost::regex::ECMAScript | boost::regex::icase));
            } catch (const boost::regex_error&) {
                // Holds the place of the rejected mask; ApplyRule answers it with empty text.
                FRegexes.push_back(nullptr);
            }
        }
    }
    void ApplyRule(std::size_t index, const std::string& text, std::string& out) override {
        const boost::regex* re = FRegexes[index].get();
        try {
            out = re ? boost::regex_replace(text, *re, FRules[index].Value) : std::string();
        } catch (const std::exception&) {
            out.clear();  // matching too complex
        }
    }

private:
    std::vector<TPerfRule> FRules;
    std::vector<std::unique_ptr<boost::regex>> FRegexes;
};

// ------------------------------------------------------------ RE2

class TRe2Flow final : public TRenameFlow {
public:
    void Prepare(const std::vector<TPerfRule>& rules) override {
        FRegexes.clear();
        FRewrites.clear();
        RE2::Options options;
        options.set_case_sensitive(false);
        // Makes each byte one character. RE2's default is UTF-8, which would read the bytes of
        // these names differently.
        options.set_encoding(RE2::Options::EncodingLatin1);
        options.set_log_errors(false);
        for (const TPerfRule& rule : rules) {
            // RE2 does not throw on a bad pattern: the object exists but its ok() is false, so
            // entries here are not null and ApplyRule asks ok() instead.
            FRegexes.push_back(std::make_unique<RE2>(rule.Mask, options));
            FRewrites.push_back(Re2Rewrite(rule.Value));
        }
    }
    void ApplyRule(std::size_t index, const std::string& text, std::string& out) override {
        const RE2& re = *FRegexes[index];
        if (!re.ok()) {
            out.clear();
            return;
        }
        // GlobalReplace edits its string in place and returns the number of replacements, so it
        // works on a copy, which is dropped again when the count is 0.
        out = text;
        if (RE2::GlobalReplace(&out, re, FRewrites[index]) == 0) out.clear();
    }

private:
    std::vector<std::unique_ptr<RE2>> FRegexes;
    std::vector<std::string> FRewrites;
};

// ------------------------------------------------------------ floor

// What any rename pass must do at least: look at every character once
// (a table lookup, as a start-set scan does) and hand back a new copy.
class TFloor final : public TRenameFlow {
public:
    void Prepare(const std::vector<TPerfRule>& rules) override {
        // One zeroed table of 256 entries per rule, in which the bytes of its mask are set to 1.
        // The casts to unsigned char matter where char is signed: byte 0xE9 would otherwise index
        // at -23 instead of 233.
        FTables.assign(rules.size(), {});
        for (std::size_t i = 0; i < rules.size(); ++i)
            for (const char c : rules[i].Mask) FTables[i][static_cast<unsigned char>(c)] = 1;
    }
    void ApplyRule(std::size_t index, const std::string& text, std::string& out) override {
        const auto& table = FTables[index];
        std::size_t hits = 0;
        for (const char c : text) hits += table[static_cast<unsigned char>(c)];
        // Without a use of the count the compiler could remove the whole scan.
        benchmark::DoNotOptimize(hits);
        // Builds a new string on purpose: a plain assignment could reuse the capacity of out and
        // skip the allocation being measured.
        out = std::string(text);
    }

private:
    std::vector<std::array<std::uint8_t, 256>> FTables;
};

// The constructor arguments are template arguments, so each instance is a function without
// parameters whose address fits TFlowInfo::Make. MakeFlow<TPcre2Flow, EMode::Once, true> builds
// TPcre2Flow(EMode::Once, true).
template <class T, auto... Args>
std::unique_ptr<TRenameFlow> MakeFlow() {
    return std::make_unique<T>(Args...);
}

}  // namespace

const std::vector<TFlowInfo>& Flows() {
    using EMode = TPcre2Flow::EMode;
    constexpr TTextMode Utf8 = TTextMode::Utf8;
    constexpr unsigned Both = OnNames | OnUnicodeNames;
    // Built once and not changed afterwards, so pointers to its entries, as FindFlow returns and
    // the registered benchmarks keep, stay valid. Rows that end after the factory take the
    // defaults, Ansi and OnNames.
    static const std::vector<TFlowInfo> flows = {
        {"ours-fresh", "lexishift", true, &MakeFlow<TOursFresh<TTextMode::Ansi>>},
        {"ours-cached", "lexishift", true, &MakeFlow<TOursCached, TTextMode::Ansi>},
        {"pcre2-per-application", "pcre2", true, &MakeFlow<TPcre2Flow, EMode::PerApplication>},
        {"pcre2-once", "pcre2", true, &MakeFlow<TPcre2Flow, EMode::Once>},
        {"pcre2-jit-once", "pcre2", true, &MakeFlow<TPcre2Flow, EMode::Jit>},
        {"std-regex-per-application", "std-regex", false, &MakeFlow<TStdRegexFlow, true>},
        {"std-regex-once", "std-regex", false, &MakeFlow<TStdRegexFlow, false>},
        {"boost-regex-once", "boost-regex", true, &MakeFlow<TBoostFlow>},
        {"re2-once", "re2", true, &MakeFlow<TRe2Flow>},
        {"ours-fresh-utf8", "lexishift", true, &MakeFlow<TOursFresh<Utf8>>, Utf8, Both},
        {"ours-cached-utf8", "lexishift", true, &MakeFlow<TOursCached, Utf8>, Utf8, Both},
        {"pcre2-utf-per-application", "pcre2-utf", true, &MakeFlow<TPcre2Flow, EMode::PerApplication, true>, Utf8,
         OnUnicodeNames},
        {"pcre2-utf-once", "pcre2-utf", true, &MakeFlow<TPcre2Flow, EMode::Once, true>, Utf8, OnUnicodeNames},
        {"pcre2-utf-jit-once", "pcre2-utf", true, &MakeFlow<TPcre2Flow, EMode::Jit, true>, Utf8, OnUnicodeNames},
        {"floor", "floor", true, &MakeFlow<TFloor>, TTextMode::Ansi, Both},
    };
    return flows;
}

// Compares whole names exactly and returns null for an unknown one, which the caller must test.
const TFlowInfo* FindFlow(std::string_view name) {
    for (const TFlowInfo& flow : Flows())
        if (flow.Name == name) return &flow;
    return nullptr;
}

// Dereferences without a test, so both names must remain in the table above; rename a row there
// and here together.
const TFlowInfo& ReferenceFlow(TTextMode mode) {
    return *FindFlow(mode == TTextMode::Utf8 ? "ours-fresh-utf8" : "ours-fresh");
}

// The caller owns both strings so that their capacity carries over from name to name. They must be
// two different objects, because flows may clear or overwrite the output while the input is still
// needed. The final name is left in current.
void RenameName(TRenameFlow& flow, std::size_t ruleCount, const std::string& name, std::string& current,
                std::string& scratch) {
    current.assign(name);
    for (std::size_t i = 0; i < ruleCount; ++i) {
        flow.ApplyRule(i, current, scratch);
        // Swapping takes the result without copying it. A refused result stays in scratch, where
        // the next rule overwrites it.
        if (TakesRuleResult(scratch)) current.swap(scratch);
    }
}

// Copies the value and translates only complete group references: "$1 - ${2}" becomes "\1 - \2",
// and "$&" becomes "\0".
std::string Re2Rewrite(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // A backslash starts an escape in an RE2 rewrite, so a literal one has to be doubled.
        if (c == '\\') {
            out += "\\\\";
            continue;
        }
        if (c != '$') {
            out += c;
            continue;
        }
        // j reads ahead while i stays on the dollar sign, so an incomplete reference can be given
        // up without losing text.
        std::size_t j = i + 1;
        const bool braced = j < value.size() && value[j] == '{';
        if (braced) ++j;
        std::string group;
        if (j < value.size() && value[j] == '&') {
            group = "0";
            ++j;
        } else {
            while (j < value.size() && value[j] >= '0' && value[j] <= '9') group += value[j++];
            if (braced && group.empty()) group = "0";  // ${} is the whole match
        }
        if (braced) {
            if (j < value.size() && value[j] == '}')
                ++j;
            else
                group.clear();
        }
        // Not a reference after all: only the dollar sign is written and the scan goes on right
        // behind it. "${1x" has no closing brace after the digit, so group was cleared and the
        // text comes out unchanged.
        if (group.empty()) {
            out += '$';
            continue;
        }
        out += '\\';
        out += group;  // RE2 knows \0 to \9 only; the benchmark's rules stay below
        // j is one past the reference and the loop adds 1. For "$1.mp3" j is 2, i becomes 1, and
        // the next turn reads the dot at 2.
        i = j - 1;
    }
    return out;
}

}  // namespace lexishift::perf
