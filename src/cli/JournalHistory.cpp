// The batches kept for undo; see JournalHistory.h.
#include "cli/JournalHistory.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <system_error>

#include "cli/Journal.h"

namespace lexishift::cli {

namespace {

// Number of the history file `name` of `journalName` ("journal.12" -> 12);
// 0 for the journal itself, -1 for any other name.
long SlotNumber(const std::string& name, const std::string& journalName) {
    if (name == journalName) return 0;
    if (name.size() < journalName.size() + 2 || name.compare(0, journalName.size(), journalName) != 0 ||
        name[journalName.size()] != '.')
        return -1;
    const std::string digits = name.substr(journalName.size() + 1);
    if (digits.size() > 6 || digits[0] == '0') return -1;
    for (char c : digits)
        if (c < '0' || c > '9') return -1;
    return std::stol(digits);
}

void Move(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    if (ec) throw EJournal("cannot move the journal " + PathText(from) + " to " + PathText(to) + ": " + ec.message());
}

void Remove(const fs::path& file) {
    std::error_code ec;
    fs::remove(file, ec);
    if (ec) throw EJournal("cannot remove the journal " + PathText(file) + ": " + ec.message());
}

}  // namespace

TJournalHistory::TJournalHistory(fs::path journal, int kept)
    : FJournal(std::move(journal)), FKept(kept < 1 ? 1 : kept) {}

int TJournalHistory::KeptFromEnvironment() {
    const char* v = std::getenv("LEXISHIFT_HISTORY");
    if (!v || !*v) return DefaultKept;
    const std::string s = v;
    if (s.size() > 4) return DefaultKept;
    for (char c : s)
        if (c < '0' || c > '9') return DefaultKept;
    const int n = std::stoi(s);
    return n >= 1 && n <= 1000 ? n : DefaultKept;
}

bool TJournalHistory::IsHistoryName(const std::string& name, const std::string& journalName) {
    return SlotNumber(name, journalName) > 0;
}

fs::path TJournalHistory::Slot(std::size_t index) const {
    if (index == 0) return FJournal;
    fs::path p = FJournal;
    p += "." + std::to_string(index);
    return p;
}

std::vector<fs::path> TJournalHistory::Files() const {
    std::vector<std::pair<long, fs::path>> found;
    const std::string own = NameBytes(FJournal.filename());
    std::error_code ec;
    fs::directory_iterator it(FJournal.parent_path(), ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const long n = SlotNumber(NameBytes(it->path().filename()), own);
        if (n >= 0) found.emplace_back(n, it->path());
    }
    std::sort(found.begin(), found.end());
    std::vector<fs::path> files;
    for (auto& [n, p] : found) files.push_back(Slot(std::size_t(n)));
    return files;
}

// In the order of their numbers, each file takes the slot of its place:
// every slot below it holds a file placed already and its own slot is free
// or itself, so no move replaces a file.
void TJournalHistory::Compact(const std::vector<fs::path>& files) const {
    for (std::size_t i = 0; i < files.size(); ++i)
        if (files[i] != Slot(i)) Move(files[i], Slot(i));
}

void TJournalHistory::MakeRoom() {
    std::vector<fs::path> files = Files();
    if (files.empty()) return;
    Compact(files);
    std::size_t count = files.size();
    while (count > std::size_t(FKept - 1)) Remove(Slot(--count));
    for (std::size_t i = count; i-- > 0;) Move(Slot(i), Slot(i + 1));  // the oldest first: each target is free
}

void TJournalHistory::Forget(std::size_t index) {
    std::vector<fs::path> files = Files();
    if (index >= files.size()) return;
    Remove(files[index]);
    files.erase(files.begin() + std::ptrdiff_t(index));
    Compact(files);
}

void TJournalHistory::ForgetAll() {
    for (const fs::path& f : Files()) Remove(f);
}

}  // namespace lexishift::cli
