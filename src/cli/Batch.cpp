// Applying, recovering and undoing a journalled batch; see Batch.h.
#include "cli/Batch.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace lexishift::cli {

namespace {

std::string Quote(const fs::path& p) { return QuotedPath(p); }

// Where an interrupted batch stands, told from the journal and the
// directory entries: the directory holds the state after the first m steps
// of the plan for one m, and RunForward / RunBackward move m up or down one
// step at a time, each marked after its rename. The marks give m up to the
// renames whose marks were lost (one with a kill, a few hundred when the
// whole system crashed); the scan compares the state that each m nearby
// leaves with the entries on the disk and keeps the m that matches.
//
// A place (a path that a step renames from or to) is compared by its exact
// name among its folder's entries, so that a folder that ignores case does
// not show "a" where only "A" is, and by the entry's identity where the
// system gives one; an identity alone never decides, since two hard links of
// one file share it. A place inside a folder that a later step renames is
// not compared once that folder has moved: the folder's own place tells.
class TStateScan {
public:
    TStateScan(const TJournal& journal, std::size_t lo, std::size_t hi) : FSteps(journal.Steps()) {
        for (std::size_t k = lo; k < hi; ++k) {
            Place(FSteps[k].From());
            Place(FSteps[k].To());
        }
        // The steps touching each place, in order, and the folder moves.
        std::unordered_map<std::string, std::vector<std::size_t>> movesFrom;
        for (std::size_t k = 0; k < FSteps.size(); ++k) {
            Touch(FSteps[k].From(), k, false);
            Touch(FSteps[k].To(), k, true);
            movesFrom[FSteps[k].FromText()].push_back(k);
            if (FSteps[k].Identity.empty()) FAllIdentities = false;
        }
        for (std::size_t p = 0; p < FPlaces.size(); ++p) {
            for (fs::path up = FPlaces[p].Path.parent_path(); up.has_relative_path(); up = up.parent_path()) {
                auto it = movesFrom.find(PathText(up));
                if (it == movesFrom.end()) continue;
                for (std::size_t k : it->second)
                    if (FPlaces[p].Touches.empty() || k > FPlaces[p].Touches.back().Step)
                        FPlaces[p].MovedAt = std::min(FPlaces[p].MovedAt, k);
            }
            if (FPlaces[p].MovedAt != NoStep) FMovedAt[FPlaces[p].MovedAt].push_back(p);
        }
        for (std::size_t p = 0; p < FPlaces.size(); ++p) Look(FPlaces[p]);
    }

    bool AllIdentities() const { return FAllIdentities; }

    // The number of places where the state after `m` steps differs from
    // the disk; the first `m` asked must be the scan's start, each next one
    // a step away from the one before.
    std::size_t Mismatches(std::size_t m) {
        if (!FStarted) {
            FStarted = true;
            for (std::size_t p = 0; p < FPlaces.size(); ++p) FMismatch += Differs(p, m) ? 1 : 0;
        } else {
            const std::size_t k = m > FAt ? FAt : m;  // the step taken or reversed
            for (std::size_t p : Affected(k)) {
                if (Differs(p, FAt)) --FMismatch;
                if (Differs(p, m)) ++FMismatch;
            }
        }
        FAt = m;
        return FMismatch;
    }

    // The places that differ after `m` steps, for a message.
    std::vector<std::string> Differences(std::size_t m, std::size_t most) const {
        std::vector<std::string> out;
        for (std::size_t p = 0; p < FPlaces.size() && out.size() < most; ++p) {
            if (!Differs(p, m)) continue;
            const TPlace& place = FPlaces[p];
            out.push_back(QuotedPath(place.Path) + (place.Exists ? " is there" : " is missing"));
        }
        return out;
    }

private:
    static constexpr std::size_t NoStep = std::size_t(-1);
    struct TTouch {
        std::size_t Step;
        bool IsTarget;
    };
    struct TPlace {
        fs::path Path;
        std::vector<TTouch> Touches;
        std::size_t MovedAt = NoStep;  // the first step that moves a folder above it
        bool Exists = false;
        std::string Identity;
    };

    void Place(const fs::path& path) {
        if (!FIndex.emplace(PathText(path), FPlaces.size()).second) return;
        TPlace place;
        place.Path = path;
        FPlaces.push_back(std::move(place));
    }
    void Touch(const fs::path& path, std::size_t k, bool target) {
        auto it = FIndex.find(PathText(path));
        if (it != FIndex.end()) FPlaces[it->second].Touches.push_back({k, target});
    }

    // Whether the place's exact name is among its folder's entries.
    void Look(TPlace& place) {
        const fs::path folder = place.Path.parent_path();
        auto [it, fresh] = FListings.try_emplace(PathText(folder));
        if (fresh) {
            std::error_code ec;
            for (fs::directory_iterator e(folder, ec), end; !ec && e != end; e.increment(ec))
                it->second.insert(NameBytes(e->path().filename()));
        }
        place.Exists = it->second.count(NameBytes(place.Path.filename())) > 0;
        if (place.Exists) place.Identity = EntryIdentity(place.Path);
    }

    // What the place holds after `m` steps: false for nothing; `identity`
    // is the entry's identity when the journal has it. `compared` is false
    // once a folder above the place has moved.
    bool Expected(const TPlace& place, std::size_t m, std::string& identity, bool& compared) const {
        compared = place.MovedAt == NoStep || place.MovedAt >= m;
        const TTouch* last = nullptr;
        for (const TTouch& t : place.Touches) {
            if (t.Step >= m) break;
            last = &t;
        }
        if (!last) {
            // Before its first step: the entry that step moves away is there.
            const TTouch& first = place.Touches.front();
            identity = FSteps[first.Step].Identity;
            return !first.IsTarget;
        }
        identity = FSteps[last->Step].Identity;
        return last->IsTarget;
    }

    bool Differs(std::size_t p, std::size_t m) const {
        const TPlace& place = FPlaces[p];
        std::string identity;
        bool compared = true;
        const bool there = Expected(place, m, identity, compared);
        if (!compared) return false;
        if (there != place.Exists) return true;
        return there && !identity.empty() && !place.Identity.empty() && identity != place.Identity;
    }

    std::vector<std::size_t> Affected(std::size_t k) const {
        std::vector<std::size_t> out;
        for (const std::string& path : {FSteps[k].FromText(), FSteps[k].ToText()}) {
            auto it = FIndex.find(path);
            if (it != FIndex.end() && std::find(out.begin(), out.end(), it->second) == out.end())
                out.push_back(it->second);
        }
        auto moved = FMovedAt.find(k);
        if (moved != FMovedAt.end()) out.insert(out.end(), moved->second.begin(), moved->second.end());
        return out;
    }

    const std::vector<TRenameStep>& FSteps;
    std::vector<TPlace> FPlaces;
    std::unordered_map<std::string, std::size_t> FIndex;
    std::unordered_map<std::size_t, std::vector<std::size_t>> FMovedAt;
    std::unordered_map<std::string, std::unordered_set<std::string>> FListings;
    bool FAllIdentities = true;
    bool FStarted = false;
    std::size_t FAt = 0;
    std::size_t FMismatch = 0;
};

// How many steps of the plan the directory shows done, searched from the
// marks' `marked` upward (forward) or downward; false when no state near
// the marks matches the disk (something else changed the names). Without
// identities only the step next to the marks is tried: a cycle's names
// would look alike before and after it.
bool FindStepsDone(const TJournal& journal, std::size_t marked, bool forward, std::size_t& done,
                   std::vector<std::string>& differences) {
    const std::size_t n = journal.Steps().size();
    TStateScan scan(journal, forward ? marked : 0, forward ? n : marked);
    std::size_t reach = forward ? n - marked : marked;
    if (!scan.AllIdentities()) reach = std::min<std::size_t>(reach, 1);
    for (std::size_t d = 0; d <= reach; ++d) {
        const std::size_t m = forward ? marked + d : marked - d;
        if (scan.Mismatches(m) == 0) {
            done = m;
            return true;
        }
    }
    differences = scan.Differences(marked, 5);  // Differences reads no scan position
    return false;
}

// The steps done form a prefix of the plan (marks are written in order);
// its length, or false when the marks say otherwise.
bool DonePrefix(const TJournal& journal, std::size_t& length) {
    const std::size_t n = journal.Steps().size();
    length = 0;
    while (length < n && journal.IsDone(length)) ++length;
    for (std::size_t k = length; k < n; ++k)
        if (journal.IsDone(k)) return false;
    return true;
}

void Progress(const TBatchHooks& hooks, std::size_t done, std::size_t total) {
    if (hooks.Progress && (done % 256 == 0 || done == total)) hooks.Progress(done, total);
}

// A mark that cannot be written stops the run like a failed rename; the
// journal keeps its last whole record, so the step is told from the disk.
bool Marked(TBatchReport& report, const std::function<void()>& mark) {
    try {
        mark();
        return true;
    } catch (const EJournal& e) {
        report.Messages.push_back(e.what());
        return false;
    }
}

// Reverses every done step, newest first.
bool RunBackward(TJournal& journal, const TBatchHooks& hooks, TBatchReport& report) {
    if (!journal.RollingBack() && !Marked(report, [&] { journal.MarkRollback(); })) return false;
    const auto& steps = journal.Steps();
    std::size_t total = journal.DoneCount(), count = 0;
    for (std::size_t k = steps.size(); k-- > 0;) {
        if (!journal.IsDone(k)) continue;
        std::string error;
        if (!RenameNoReplace(steps[k].To(), steps[k].From(), error)) {
            report.Messages.push_back("cannot rename " + Quote(steps[k].To()) + " back to " +
                                      Quote(steps[k].From()) + ": " + error);
            return false;
        }
        if (hooks.AfterRename) hooks.AfterRename(k);
        if (!Marked(report, [&] { journal.MarkUndone(k); })) return false;
        Progress(hooks, ++count, total);
    }
    return Marked(report, [&] { journal.MarkRolledBack(); });
}

// Carries out every step not done yet, in order. False (after a message)
// when a rename fails, a mark cannot be written or the user stops the run.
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
        if (!RenameNoReplace(steps[k].From(), steps[k].To(), error)) {
            report.Messages.push_back("cannot rename " + Quote(steps[k].From()) + " to " +
                                      Quote(steps[k].To()) + ": " + error);
            return false;
        }
        if (hooks.AfterRename) hooks.AfterRename(k);
        if (!Marked(report, [&] { journal.MarkDone(k); })) return false;
        Progress(hooks, ++count, total);
    }
    return Marked(report, [&] { journal.MarkCommit(); });
}

// Entries that carry their new name: the targets of done steps that are no
// temporary name, counted once per entry.
std::size_t CountRenamed(const TJournal& journal) {
    const auto& steps = journal.Steps();
    std::map<fs::path, std::size_t> lastFrom;  // a place -> the last step that leaves it
    for (std::size_t k = 0; k < steps.size(); ++k) lastFrom[steps[k].From()] = k;
    std::size_t n = 0;
    for (std::size_t k = 0; k < steps.size(); ++k) {
        if (!journal.IsDone(k)) continue;
        auto it = lastFrom.find(steps[k].To());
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
    const bool forward = !journal.RollingBack();
    std::size_t marked = 0, done = 0;
    std::vector<std::string> differences;
    if (!DonePrefix(journal, marked)) {
        report.Messages.push_back("the journal's marks are out of order: the steps done cannot be told");
        report.Outcome = TBatchOutcome::Stuck;
        return report;
    }
    if (!FindStepsDone(journal, marked, forward, done, differences)) {
        std::string what;
        for (const std::string& d : differences) what += (what.empty() ? "" : "; ") + d;
        report.Messages.push_back("cannot tell how far the last batch got: the names are not as any step of it "
                                  "left them (" + what + ")");
        report.Outcome = TBatchOutcome::Stuck;
        return report;
    }
    journal.ReserveMarks(2);
    TBatchHooks back = hooks;
    back.ShouldStop = nullptr;
    try {
        for (std::size_t k = marked; k < done; ++k) journal.MarkDone(k);
        for (std::size_t k = marked; k-- > done;) journal.MarkUndone(k);
    } catch (const EJournal& e) {
        report.Messages.push_back(e.what());
        report.Outcome = TBatchOutcome::Stuck;
        return report;
    }
    if (forward) return Forward(journal, hooks, std::move(report));
    report.Outcome = RunBackward(journal, back, report) ? TBatchOutcome::RolledBack
                                                       : TBatchOutcome::Stuck;
    report.Renamed = CountRenamed(journal);
    return report;
}

namespace {

struct TChain {
    fs::path Origin, Final;
    std::string Identity;
    std::size_t LastStep = 0;
};

// Follows each entry through its steps: a -> temporary -> b is one chain a -> b.
std::vector<TChain> Chains(const TJournal& journal) {
    std::map<fs::path, std::size_t> chainAt;  // the place where a chain stands now
    std::vector<TChain> chains;
    const auto& steps = journal.Steps();
    for (std::size_t k = 0; k < steps.size(); ++k) {
        const TRenameStep& s = steps[k];
        auto it = chainAt.find(s.From());
        if (it != chainAt.end()) {
            std::size_t c = it->second;
            chainAt.erase(it);
            chains[c].Final = s.To();
            chains[c].LastStep = k;
            chainAt[s.To()] = c;
        } else {
            chainAt[s.To()] = chains.size();
            chains.push_back({s.From(), s.To(), s.Identity, k});
        }
    }
    return chains;
}

// Where a path that step `after` left stands once the whole batch is done:
// a later step that renames a folder above it moves it along (the entries
// of a folder are renamed before the folder).
class TFolderMoves {
public:
    explicit TFolderMoves(const std::vector<TRenameStep>& steps) : FSteps(steps) {
        for (std::size_t k = 0; k < steps.size(); ++k) FFrom[steps[k].FromText()].push_back(k);
    }

    fs::path AtEnd(fs::path path, std::size_t after) const {
        for (;;) {
            std::size_t next = std::size_t(-1);
            fs::path folder;
            for (fs::path up = path.parent_path(); up.has_relative_path(); up = up.parent_path()) {
                auto it = FFrom.find(PathText(up));
                if (it == FFrom.end()) continue;
                auto later = std::upper_bound(it->second.begin(), it->second.end(), after);
                if (later != it->second.end() && *later < next) {
                    next = *later;
                    folder = up;
                }
            }
            if (next == std::size_t(-1)) return path;
            path = FSteps[next].To() / path.lexically_relative(folder);
            after = next;
        }
    }

private:
    const std::vector<TRenameStep>& FSteps;
    std::unordered_map<std::string, std::vector<std::size_t>> FFrom;
};

}  // namespace

std::vector<std::pair<fs::path, fs::path>> BatchRenames(const TJournal& journal) {
    std::vector<std::pair<fs::path, fs::path>> out;
    for (const TChain& c : Chains(journal)) out.emplace_back(c.Origin, c.Final);
    return out;
}

std::vector<std::string> UndoProblems(const TJournal& journal) {
    // Each entry must stand at its last place now, and its first place must
    // be free (or be the same entry, when only the case of its name changed),
    // both where they are now: a folder renamed after its entries carries
    // them along.
    const std::vector<TChain> chains = Chains(journal);
    const TFolderMoves moves(journal.Steps());
    std::vector<fs::path> finals, origins;
    std::set<fs::path> finalSet;
    for (const TChain& c : chains) {
        finals.push_back(moves.AtEnd(c.Final, c.LastStep));
        origins.push_back(moves.AtEnd(c.Origin, c.LastStep));
        finalSet.insert(finals.back());
    }
    std::vector<std::string> problems;
    for (std::size_t i = 0; i < chains.size(); ++i) {
        const TChain& c = chains[i];
        if (!EntryExists(finals[i]) || (!c.Identity.empty() && EntryIdentity(finals[i]) != c.Identity))
            problems.push_back(Quote(finals[i]) + " is no longer there (renamed or removed since)");
        else if (!finalSet.count(origins[i]) && EntryExists(origins[i]) && !SameEntry(origins[i], finals[i]))
            problems.push_back(Quote(origins[i]) + " exists now");
    }
    return problems;
}

TBatchReport UndoBatch(TJournal& journal, const TBatchHooks& hooks) {
    TBatchReport report;
    journal.ReserveMarks(2);
    TBatchHooks back = hooks;
    back.ShouldStop = nullptr;
    if (RunBackward(journal, back, report)) {
        report.Outcome = TBatchOutcome::RolledBack;
        report.Renamed = 0;
        return report;
    }
    // Put the batch back as it was applied.
    if (!Marked(report, [&] { journal.MarkResume(); })) {
        report.Outcome = TBatchOutcome::Stuck;
        return report;
    }
    report.Outcome = RunForward(journal, back, report) ? TBatchOutcome::Applied : TBatchOutcome::Stuck;
    report.Renamed = CountRenamed(journal);
    return report;
}

}  // namespace lexishift::cli
