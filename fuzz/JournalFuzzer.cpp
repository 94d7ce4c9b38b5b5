// The rename journal's reader on any bytes: it either reads a journal whose
// marks name only steps of its plan, or says it is damaged; it never
// crashes, hangs or reads beyond what it was given. The reader's own walk
// is all that runs: nothing here touches the names the journal holds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "cli/Batch.h"
#include "cli/Journal.h"

namespace {

const std::filesystem::path& ScratchFile() {
    static const std::filesystem::path file = [] {
        return std::filesystem::temp_directory_path() / ("lexishift-journal-fuzz-" + std::to_string(getpid()));
    }();
    // Registered once the path exists, so it runs before the path is gone.
    static const bool cleanup = std::atexit([] {
        std::error_code ec;
        std::filesystem::remove(ScratchFile(), ec);
    }) == 0;
    (void)cleanup;
    return file;
}

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "journal fuzzer: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lexishift::cli;
    {
        std::ofstream out(ScratchFile(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    TJournal journal(ScratchFile());
    try {
        if (!journal.Load()) return 0;
    } catch (const EJournal&) {
        return 0;
    }
    Check(journal.DoneCount() <= journal.Steps().size(), "more steps done than planned");
    Check(!(journal.Committed() && journal.RolledBack() && journal.RollingBack()), "contradictory state");
    const auto renames = BatchRenames(journal);
    Check(renames.size() <= journal.Steps().size(), "more renames than steps");
    // Each entry's way runs forward through steps of the plan.
    const auto entries = EntryRenames(journal);
    Check(entries.size() == renames.size(), "entries and renames disagree");
    for (const TEntryRename& e : entries)
        Check(e.First <= e.Last && e.Last < journal.Steps().size(), "an entry's steps out of the plan");
    return 0;
}
