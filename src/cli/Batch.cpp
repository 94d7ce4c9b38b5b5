// Applying, recovering and undoing a journalled batch; see Batch.h.
#include "cli/Batch.h"

#include <map>
#include <set>
#include <unordered_map>

namespace lexishift::cli {

namespace {

std::string Quote(const fs::path& p) { return QuotedPath(p); }

enum class THappened { Yes, No, Unknown };

// Where each moved entry has been: its steps in order. The entry of a cycle
// goes a -> temporary -> b, so it has two steps.
using TTrail = std::unordered_map<std::string, std::vector<std::size_t>>;

TTrail BuildTrail(const TJournal& journal) {
    TTrail trail;
    for (std::size_t k = 0; k < journal.Steps().size(); ++k)
        if (!journal.Steps()[k].Identity.empty()) trail[journal.Steps()[k].Identity].push_back(k);
    return trail;
}

// How many of its steps the entry of step k has taken by now (found by its
// identity at the places it passes through), or -1 when it is nowhere there.
int StepsTaken(const TJournal& journal, const TTrail& trail, std::size_t k) {
    const TRenameStep& s = journal.Steps()[k];
    const std::vector<std::size_t>& seq = trail.at(s.Identity);
    for (std::size_t t = 0; t <= seq.size(); ++t) {
        const fs::path& place = t == 0 ? journal.Steps()[seq[0]].From : journal.Steps()[seq[t - 1]].To;
        if (EntryIdentity(place) == s.Identity) return int(t);
    }
    return -1;
}

int IndexInTrail(const TTrail& trail, const TRenameStep& s, std::size_t k) {
    const std::vector<std::size_t>& seq = trail.at(s.Identity);
    for (std::size_t t = 0; t < seq.size(); ++t)
        if (seq[t] == k) return int(t);
    return -1;
}

// Whether step k has been carried out (forward) or reversed (backward),
// though its mark is missing.
THappened Happened(const TJournal& journal, const TTrail& trail, std::size_t k, bool forward) {
    const TRenameStep& s = journal.Steps()[k];
    if (!s.Identity.empty()) {
        int taken = StepsTaken(journal, trail, k);
        if (taken < 0) return THappened::Unknown;
        bool past = taken > IndexInTrail(trail, s, k);
        return past == forward ? THappened::Yes : THappened::No;
    }
    // Without identities only the step right after the last mark can be told
    // apart: before it the source is there and the target free, after it the
    // other way round.
    bool from = EntryExists(s.From), to = EntryExists(s.To);
    if (from == to) return THappened::Unknown;
    return (to == forward) ? THappened::Yes : THappened::No;
}

void Progress(const TBatchHooks& hooks, std::size_t done, std::size_t total) {
    if (hooks.Progress && (done % 256 == 0 || done == total)) hooks.Progress(done, total);
}

// Reverses every done step, newest first.
bool RunBackward(TJournal& journal, const TBatchHooks& hooks, TBatchReport& report) {
    if (!journal.RollingBack()) journal.MarkRollback();
    const auto& steps = journal.Steps();
    std::size_t total = journal.DoneCount(), count = 0;
    for (std::size_t k = steps.size(); k-- > 0;) {
        if (!journal.IsDone(k)) continue;
        std::string error;
        if (!RenameNoReplace(steps[k].To, steps[k].From, error)) {
            report.Messages.push_back("cannot rename " + Quote(steps[k].To) + " back to " +
                                      Quote(steps[k].From) + ": " + error);
            return false;
        }
        if (hooks.AfterRename) hooks.AfterRename(k);
        journal.MarkUndone(k);
        Progress(hooks, ++count, total);
    }
    journal.MarkRolledBack();
    return true;
}

// Carries out every step not done yet, in order. False (after a message)
// when a rename fails or the user stops the run.
bool RunForward(TJournal& journal, const TBatchHooks& hooks, TBatchReport& report) {
    const auto& steps = journal.Steps();
    std::size_t total = steps.size(), count = journal.DoneCount();
    for (std::size_t k = 0; k < steps.size(); ++k) {
        if (journal.IsDone(k)) continue;
        if (hooks.ShouldStop && hooks.ShouldStop()) {
            report.Messages.push_back("stopped before all files were renamed");
            return false;
        }
        std::string error;
        if (!RenameNoReplace(steps[k].From, steps[k].To, error)) {
            report.Messages.push_back("cannot rename " + Quote(steps[k].From) + " to " +
                                      Quote(steps[k].To) + ": " + error);
            return false;
        }
        if (hooks.AfterRename) hooks.AfterRename(k);
        journal.MarkDone(k);
        Progress(hooks, ++count, total);
    }
    journal.MarkCommit();
    return true;
}

// Entries that carry their new name: the targets of done steps that are no
// temporary name, counted once per entry.
std::size_t CountRenamed(const TJournal& journal) {
    const auto& steps = journal.Steps();
    std::map<fs::path, std::size_t> lastFrom;  // a place -> the last step that leaves it
    for (std::size_t k = 0; k < steps.size(); ++k) lastFrom[steps[k].From] = k;
    std::size_t n = 0;
    for (std::size_t k = 0; k < steps.size(); ++k) {
        if (!journal.IsDone(k)) continue;
        auto it = lastFrom.find(steps[k].To);
        if (it == lastFrom.end() || it->second < k) ++n;
    }
    return n;
}

TBatchReport Forward(TJournal& journal, const TBatchHooks& hooks, TBatchReport report) {
    if (RunForward(journal, hooks, report)) {
        report.Outcome = TBatchOutcome::Applied;
    } else {
        // Rolling back must not be cut short by the same stop request.
        TBatchHooks back = hooks;
        back.ShouldStop = nullptr;
        report.Outcome = RunBackward(journal, back, report) ? TBatchOutcome::RolledBack
                                                           : TBatchOutcome::Stuck;
    }
    report.Renamed = CountRenamed(journal);
    return report;
}

}  // namespace

TBatchReport ApplyBatch(TJournal& journal, std::vector<TRenameStep> steps, const TBatchHooks& hooks) {
    journal.Begin(std::move(steps));
    return Forward(journal, hooks, {});
}

TBatchReport RecoverBatch(TJournal& journal, const TBatchHooks& hooks) {
    TBatchReport report;
    const TTrail trail = BuildTrail(journal);
    const auto& steps = journal.Steps();
    const bool forward = !journal.RollingBack();
    // Marks are written in step order, so at most the steps right after the
    // last mark (forward) or right before it (backward) lack theirs.
    if (forward) {
        for (std::size_t k = 0; k < steps.size(); ++k) {
            if (journal.IsDone(k)) continue;
            THappened h = Happened(journal, trail, k, true);
            if (h == THappened::Yes && steps[k].Identity.empty()) {
                journal.MarkDone(k);  // see Happened: no further step can be told
                break;
            }
            if (h == THappened::No) break;
            if (h == THappened::Unknown) {
                report.Messages.push_back("cannot tell whether " + Quote(steps[k].From) +
                                          " was renamed to " + Quote(steps[k].To));
                report.Outcome = TBatchOutcome::Stuck;
                return report;
            }
            journal.MarkDone(k);
        }
        return Forward(journal, hooks, std::move(report));
    }
    for (std::size_t k = steps.size(); k-- > 0;) {
        if (!journal.IsDone(k)) continue;
        THappened h = Happened(journal, trail, k, false);
        if (h == THappened::Yes && steps[k].Identity.empty()) {
            journal.MarkUndone(k);
            break;
        }
        if (h == THappened::No) break;
        if (h == THappened::Unknown) {
            report.Messages.push_back("cannot tell whether " + Quote(steps[k].To) +
                                      " was renamed back to " + Quote(steps[k].From));
            report.Outcome = TBatchOutcome::Stuck;
            return report;
        }
        journal.MarkUndone(k);
    }
    TBatchHooks back = hooks;
    back.ShouldStop = nullptr;
    report.Outcome = RunBackward(journal, back, report) ? TBatchOutcome::RolledBack
                                                       : TBatchOutcome::Stuck;
    report.Renamed = CountRenamed(journal);
    return report;
}

namespace {

struct TChain {
    fs::path Origin, Final;
    std::string Identity;
};

// Follows each entry through its steps: a -> temporary -> b is one chain a -> b.
std::vector<TChain> Chains(const TJournal& journal) {
    std::map<fs::path, std::size_t> chainAt;  // the place where a chain stands now
    std::vector<TChain> chains;
    for (const TRenameStep& s : journal.Steps()) {
        auto it = chainAt.find(s.From);
        if (it != chainAt.end()) {
            std::size_t c = it->second;
            chainAt.erase(it);
            chains[c].Final = s.To;
            chainAt[s.To] = c;
        } else {
            chainAt[s.To] = chains.size();
            chains.push_back({s.From, s.To, s.Identity});
        }
    }
    return chains;
}

}  // namespace

std::vector<std::pair<fs::path, fs::path>> BatchRenames(const TJournal& journal) {
    std::vector<std::pair<fs::path, fs::path>> out;
    for (const TChain& c : Chains(journal)) out.emplace_back(c.Origin, c.Final);
    return out;
}

std::vector<std::string> UndoProblems(const TJournal& journal) {
    // Each entry must stand at its last place now, and its first place must
    // be free (or be the same entry, when only the case of its name changed).
    const std::vector<TChain> chains = Chains(journal);
    std::set<fs::path> finals;
    for (const TChain& c : chains) finals.insert(c.Final);
    std::vector<std::string> problems;
    for (const TChain& c : chains) {
        if (!EntryExists(c.Final) || (!c.Identity.empty() && EntryIdentity(c.Final) != c.Identity))
            problems.push_back(Quote(c.Final) + " is no longer there (renamed or removed since)");
        else if (!finals.count(c.Origin) && EntryExists(c.Origin) && !SameEntry(c.Origin, c.Final))
            problems.push_back(Quote(c.Origin) + " exists now");
    }
    return problems;
}

TBatchReport UndoBatch(TJournal& journal, const TBatchHooks& hooks) {
    TBatchReport report;
    TBatchHooks back = hooks;
    back.ShouldStop = nullptr;
    if (RunBackward(journal, back, report)) {
        report.Outcome = TBatchOutcome::RolledBack;
        report.Renamed = 0;
        return report;
    }
    // Put the batch back as it was applied.
    journal.MarkResume();
    report.Outcome = RunForward(journal, back, report) ? TBatchOutcome::Applied : TBatchOutcome::Stuck;
    report.Renamed = CountRenamed(journal);
    return report;
}

}  // namespace lexishift::cli
