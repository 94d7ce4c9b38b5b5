// Shared by the batch and journal suites: the steps of a rename given as
// old name -> new name, and a batch run in a child process that kills
// itself at a chosen step.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "CliTestSupport.h"
#include "cli/Batch.h"

namespace lexishift::cli::testing {

using TMapping = std::map<std::string, std::string>;

// The steps that give the entries of `renames` (paths below the scratch
// folder -> a new last element) their new names, the paths given in this
// order.
inline std::vector<TRenameStep> StepsInOrder(const TScratch& s,
                                             const std::vector<std::pair<std::string, std::string>>& renames) {
    std::vector<std::string> paths, errors;
    std::map<std::string, std::string> byName;
    for (const auto& [from, to] : renames) {
        paths.push_back((s / from).string());
        byName[fs::path(from).filename().string()] = to;
    }
    auto items = CollectItems(paths, {}, errors);
    EXPECT_TRUE(errors.empty());
    ComputeNewNames(items, [&](std::string_view n) { return byName.at(std::string(n)); });
    EXPECT_EQ(CheckItems(items), 0u);
    return BuildSteps(items);
}

// The same for a mapping, its paths in sorted order.
inline std::vector<TRenameStep> Steps(const TScratch& s, const TMapping& mapping) {
    return StepsInOrder(s, {mapping.begin(), mapping.end()});
}

#ifndef _WIN32

enum class TKillPoint { BeforeRename, BeforeMark };

// Runs `work` in a child process that kills itself with SIGKILL at step
// `killAt`, either before renaming it or after renaming it but before its
// mark is written.
template <class Work>
inline void RunKilled(Work work, std::size_t killAt, TKillPoint point) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        TBatchHooks hooks;
        std::size_t asked = 0;
        if (point == TKillPoint::BeforeRename)
            hooks.ShouldStop = [&] {
                if (asked++ == killAt) raise(SIGKILL);
                return false;
            };
        else
            hooks.AfterRename = [&](std::size_t k) {
                if (asked++ == killAt) raise(SIGKILL);
                (void)k;
            };
        work(hooks);
        _exit(0);  // not killed: the step does not exist
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child was not killed at step " << killAt;
}

#endif  // _WIN32

}  // namespace lexishift::cli::testing
