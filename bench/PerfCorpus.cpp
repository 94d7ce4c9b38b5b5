// Loaders for bench/corpus/ and the synthetic names of the growth table.
#include "PerfCorpus.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "plugin/RenamePass.h"

#ifndef LEXISHIFT_PERF_CORPUS_DIR
#error "LEXISHIFT_PERF_CORPUS_DIR must name bench/corpus"
#endif

namespace lexishift::perf {

namespace {

// Binary mode keeps the bytes as they are in the file. An empty file yields an empty string, not
// an error.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    // A final newline adds no extra line, but empty lines in between are kept, so LoadRules can
    // count line numbers: "a\n\nb\n" gives "a", "" and "b".
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.emplace_back(text, at, end - at);
        at = end + 1;
    }
    return lines;
}

}  // namespace

std::string CorpusPath(std::string_view file) {
    return std::string(LEXISHIFT_PERF_CORPUS_DIR) + "/" + std::string(file);
}

std::vector<std::string> LoadNames(const std::string& path) {
    std::vector<std::string> names;
    for (std::string& line : SplitLines(ReadFile(path)))
        if (!line.empty()) names.push_back(std::move(line));
    return names;
}

std::vector<TPerfRule> LoadRules(const std::string& path) {
    std::vector<TPerfRule> rules;
    int lineNo = 0;
    for (const std::string& line : SplitLines(ReadFile(path))) {
        ++lineNo;
        if (line.empty() || line[0] == '#') continue;
        const std::size_t tab1 = line.find('\t');
        // A missing first tab is passed on as npos, so the next test catches it too. Exactly two
        // tabs are accepted; the value after the second may be empty.
        const std::size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
        if (tab2 == std::string::npos || line.find('\t', tab2 + 1) != std::string::npos)
            throw std::runtime_error(path + ":" + std::to_string(lineNo) + ": expected label, mask, value");
        rules.push_back({line.substr(0, tab1), line.substr(tab1 + 1, tab2 - tab1 - 1), line.substr(tab2 + 1)});
    }
    // CycleRules takes an index modulo the number of rules, so an empty list must not get through.
    if (rules.empty()) throw std::runtime_error(path + ": no rules");
    return rules;
}

std::vector<TPerfRule> CycleRules(const std::vector<TPerfRule>& rules, std::size_t count) {
    std::vector<TPerfRule> out;
    for (std::size_t i = 0; i < count; ++i) out.push_back(rules[i % rules.size()]);
    return out;
}

// Each name comes out exactly length bytes long. The corpus must not be empty, because its size is
// used as a divisor.
std::vector<std::string> GrowthNames(const std::vector<std::string>& corpus, std::size_t length,
                                     std::size_t count, bool wholeCharacters) {
    static constexpr std::string_view Extension = ".mp3";
    std::vector<std::string> names;
    std::size_t next = 0;
    for (std::size_t n = 0; n < count; ++n) {
        std::string name;
        const std::size_t body = length > Extension.size() ? length - Extension.size() : 0;
        // A stride through the corpus, so names of one length differ.
        while (name.size() < body) {
            if (!name.empty()) name += ' ';
            name += corpus[next % corpus.size()];
            next += 7919;
        }
        if (wholeCharacters) {
            // Moves the cut back past UTF-8 continuation bytes. If body is 10 and a two-byte
            // character starts at offset 9, the cut becomes 9 and the resize below fills the gap
            // with a space.
            std::size_t cut = body;
            while (cut > 0 && cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
            name.resize(cut);
        }
        name.resize(body, ' ');
        name += Extension;
        // Matters only for lengths below 4, where the extension itself is cut: length 2 gives
        // ".m".
        name.resize(length);
        names.push_back(std::move(name));
    }
    return names;
}

// When this is false, callers keep the rule's input.
bool TakesRuleResult(std::string_view result) {
    return !result.empty() && result.size() <= MaxRuleResult;
}

}  // namespace lexishift::perf
