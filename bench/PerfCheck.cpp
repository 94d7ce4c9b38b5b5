// The agreement check of PerfCheck.h.
#include "PerfCheck.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <thread>

#include "PerfFlows.h"

namespace lexishift::perf {

namespace {

// Names are handed out in chunks of this size, and each chunk builds and prepares its own flow
// object. The last chunk may be shorter: 1,200 names make chunks of 500, 500 and 200.
constexpr std::size_t ChunkNames = 500;
constexpr std::size_t ExamplesShown = 4;

// Name and Rule are indexes into the lists of the set being checked. Theirs is the text after the
// fallback to the input, so a result that was not taken shows up here as the unchanged input.
struct TDiff {
    std::size_t Name;
    std::size_t Rule;
    std::string Theirs;
};

// The texts our fresh-object flow produced: Steps[n * (rules + 1) + r] is name n
// before rule r (r = 0 is the name itself).
struct TReference {
    std::size_t RuleCount = 0;
    std::vector<std::string> Steps;
    // Step r is the input of rule r and step r + 1 its outcome. With 5 rules a name owns 6 texts,
    // so name 2 before rule 3 is Steps[2 * 6 + 3], element 15.
    const std::string& At(std::size_t name, std::size_t step) const { return Steps[name * (RuleCount + 1) + step]; }
};

// Escapes quotes, backslashes and every byte outside printable ASCII, so odd names stay on one
// line and remain distinguishable: the byte 0xE9 prints as \xe9. The cut counts input bytes, not
// the longer escaped text, and the size shown after it is the full one.
std::string Printable(std::string_view s) {
    constexpr std::size_t Cut = 120;
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size() && i < Cut; ++i) {
        // Where char is signed, a byte above 0x7F would be negative and c >> 4 would index before
        // the hex table.
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') {
            static const char* hex = "0123456789abcdef";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
    if (s.size() > Cut) out += "... (" + std::to_string(s.size()) + " chars)";
    return out;
}

// Runs `work(chunk)` for chunks 0..count-1 on `threads` threads.
template <class Work>
void Parallel(std::size_t count, unsigned threads, Work work) {
    // Each thread draws the next index from this counter, so no chunk runs twice and slow chunks
    // do not hold up the other threads.
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> pool;
    std::exception_ptr failure;
    std::mutex failureLock;
    for (unsigned t = 0; t < std::max(1u, threads); ++t) {
        pool.emplace_back([&] {
            try {
                for (std::size_t i; (i = next++) < count;) work(i);
            } catch (...) {
                // A throw ends only the thread it happened on; the others go on drawing chunks.
                // When several fail, the exception stored last is the one rethrown.
                const std::lock_guard<std::mutex> lock(failureLock);
                failure = std::current_exception();
            }
        });
    }
    // The threads hold references to this function's locals, so they must all end before it
    // returns. After the joins, failure can be read without the lock.
    for (std::thread& t : pool) t.join();
    if (failure) std::rethrow_exception(failure);
}

TReference BuildReference(const TCheckSet& set, const TFlowInfo& reference, unsigned threads) {
    const auto& names = *set.Names;
    const auto& rules = *set.Rules;
    TReference ref;
    ref.RuleCount = rules.size();
    // Sized before the threads start: each chunk then writes only the rows of its own names, and
    // no reallocation moves the strings under another thread.
    ref.Steps.resize(names.size() * (rules.size() + 1));
    const std::size_t chunks = (names.size() + ChunkNames - 1) / ChunkNames;
    Parallel(chunks, threads, [&](std::size_t chunk) {
        const auto flow = reference.Make();
        flow->Prepare(rules);
        std::string out;
        for (std::size_t n = chunk * ChunkNames; n < std::min(names.size(), (chunk + 1) * ChunkNames); ++n) {
            std::string* step = &ref.Steps[n * (rules.size() + 1)];
            step[0] = names[n];
            for (std::size_t r = 0; r < rules.size(); ++r) {
                flow->ApplyRule(r, step[r], out);
                // A result that is empty or too long leaves the name as it was, and the next rule
                // gets that unchanged text.
                step[r + 1] = TakesRuleResult(out) ? out : step[r];
            }
        }
    });
    return ref;
}

const TFlavour* FindFlavour(const std::vector<TFlavour>& flavours, std::string_view engine, std::string_view rule,
                            std::string_view name) {
    // The first match wins, so a "*" entry placed before one for a single name hides it. The
    // pointer returned must point into the caller's vector, because CheckAgreement derives an
    // index from it.
    for (const TFlavour& f : flavours)
        if (f.Engine == engine && f.Rule == rule && (f.Name == "*" || f.Name == name)) return &f;
    return nullptr;
}

}  // namespace

std::vector<TFlavour> LoadFlavours(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::vector<TFlavour> flavours;
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        std::size_t at = 0;
        // Only the first three tabs separate fields; the reason is the rest of the line and may
        // contain tabs itself.
        for (int i = 0; i < 3; ++i) {
            const std::size_t tab = line.find('\t', at);
            if (tab == std::string::npos) throw std::runtime_error(path + ":" + std::to_string(lineNo) + ": expected 4 fields");
            fields.push_back(line.substr(at, tab - at));
            at = tab + 1;
        }
        flavours.push_back({fields[0], fields[1], fields[2], line.substr(at)});
    }
    return flavours;
}

bool CheckAgreement(const std::vector<TCheckSet>& sets, const std::vector<TFlavour>& flavours, std::ostream& out,
                    unsigned threads) {
    bool sound = true;
    // Shared by all sets, so an entry counts as seen when it explains a difference in at least one
    // of them.
    std::vector<bool> flavourSeen(flavours.size(), false);
    for (const TCheckSet& set : sets) {
        const auto& names = *set.Names;
        const auto& rules = *set.Rules;
        // One reference per text mode, our fresh flow in it.
        std::map<TTextMode, TReference> refs;
        std::vector<const TFlowInfo*> flows;
        for (const TFlowInfo& flow : Flows()) {
            if (!(flow.Corpora & set.Corpus) || flow.Engine == "floor") continue;
            // The comparison is by address and relies on ReferenceFlow returning the very element
            // of Flows(). With a copy, no reference would be built and every flow would be dropped
            // below.
            if (&flow == &ReferenceFlow(flow.Mode)) {
                refs[flow.Mode] = BuildReference(set, flow, threads);
                continue;
            }
            if (!set.GrowthFlowsOnly || flow.InGrowthTable) flows.push_back(&flow);
        }
        // Done after the loop because a reference flow may come later in Flows() than the flows
        // measured against it. A flow left without a reference would make refs.at throw in the
        // tasks.
        std::erase_if(flows, [&](const TFlowInfo* f) { return !refs.count(f->Mode); });

        const std::size_t chunks = (names.size() + ChunkNames - 1) / ChunkNames;
        // One list per task lets the threads append without a lock. Tasks are numbered flow *
        // chunks + chunk: with 3 chunks, task 7 is flow 2, chunk 1.
        std::vector<std::vector<TDiff>> diffs(flows.size() * chunks);
        Parallel(flows.size() * chunks, threads, [&](std::size_t task) {
            const TFlowInfo& info = *flows[task / chunks];
            const TReference& ref = refs.at(info.Mode);
            const std::size_t chunk = task % chunks;
            const auto flow = info.Make();
            flow->Prepare(rules);
            std::string result;
            for (std::size_t n = chunk * ChunkNames; n < std::min(names.size(), (chunk + 1) * ChunkNames); ++n) {
                for (std::size_t r = 0; r < rules.size(); ++r) {
                    // The input comes from the reference, not from this flow's previous result, so
                    // one difference does not carry over into the rules after it.
                    const std::string& before = ref.At(n, r);
                    flow->ApplyRule(r, before, result);
                    // The same fallback as in BuildReference: a flow that returns nothing agrees
                    // with one that returns the input unchanged.
                    const std::string& theirs = TakesRuleResult(result) ? result : before;
                    if (theirs != ref.At(n, r + 1)) diffs[task].push_back({n, r, theirs});
                }
            }
        });

        // Which flows differ from ours on each application that any flow
        // differs on: ours against all peers points at us, one peer alone at it.
        std::map<std::pair<std::size_t, std::size_t>, std::string> differing;
        for (std::size_t f = 0; f < flows.size(); ++f)
            for (std::size_t c = 0; c < chunks; ++c)
                for (const TDiff& d : diffs[f * chunks + c]) {
                    // Flows of all text modes share this list, although each was compared with the
                    // reference of its own mode.
                    std::string& who = differing[{d.Name, d.Rule}];
                    if (!who.empty()) who += ' ';
                    who += flows[f]->Name;
                }
        out << "agreement check (" << set.Title << "): " << names.size() << " names x " << rules.size()
            << " rules, every flow rule by rule against our fresh flow in its text mode";
        for (const auto& [mode, ref] : refs) out << (mode == refs.begin()->first ? " (" : ", ") << ReferenceFlow(mode).Name;
        out << ")\n";
        for (std::size_t f = 0; f < flows.size(); ++f) {
            const TFlowInfo& info = *flows[f];
            const TReference& ref = refs.at(info.Mode);
            std::size_t flavour = 0, faults = 0;
            // Grouped by rule and verdict, so a long list stays readable.
            std::map<std::pair<std::string, const TFlavour*>, std::vector<const TDiff*>> groups;
            for (std::size_t c = 0; c < chunks; ++c) {
                for (const TDiff& d : diffs[f * chunks + c]) {
                    // Our own engine is never excused by a listed flavour, so each of its
                    // differences counts as a fault.
                    const TFlavour* why = info.Engine == "lexishift"
                                              ? nullptr
                                              : FindFlavour(flavours, info.Engine, rules[d.Rule].Label, names[d.Name]);
                    if (why) flavourSeen[static_cast<std::size_t>(why - flavours.data())] = true;
                    (why ? flavour : faults) += 1;
                    // Grouping is by label, not by rule index, so rules that repeat a label are
                    // reported together.
                    groups[{rules[d.Rule].Label, why}].push_back(&d);
                }
            }
            out << "  " << info.Name << ": " << names.size() * rules.size() << " rule applications, "
                << flavour + faults << " differ";
            if (flavour + faults) out << " (" << flavour << " flavour, " << faults << " unexplained)";
            out << "\n";
            for (const auto& [key, list] : groups) {
                const auto& [label, why] = key;
                out << "    rule " << label << ": " << list.size() << " x "
                    << (why ? "flavour: " + why->Reason : std::string("UNEXPLAINED: a fault of ours until shown otherwise"))
                    << "\n";
                // The group's heading already gives the full count; only the first few differences
                // are printed, in name order.
                for (std::size_t i = 0; i < list.size() && i < ExamplesShown; ++i) {
                    const TDiff& d = *list[i];
                    out << "      name " << Printable(names[d.Name]) << "\n"
                        << "        input " << Printable(ref.At(d.Name, d.Rule)) << "\n"
                        << "        ours  " << Printable(ref.At(d.Name, d.Rule + 1)) << "\n"
                        << "        " << info.Engine << " " << Printable(d.Theirs) << "\n"
                        << "        differing here: " << differing[{d.Name, d.Rule}] << "\n";
                }
            }
            // The loop goes on after a fault, so the report covers the remaining flows and sets
            // too.
            if (faults) sound = false;
        }
    }
    // An unused entry is only noted and does not change the verdict.
    for (std::size_t i = 0; i < flavours.size(); ++i)
        if (!flavourSeen[i])
            out << "note: listed flavour difference not seen: " << flavours[i].Engine << " " << flavours[i].Rule << " "
                << flavours[i].Name << "\n";
    return sound;
}

}  // namespace lexishift::perf
