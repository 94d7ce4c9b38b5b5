// The rename journal's file format and its writes; see Journal.h.
#include "cli/Journal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace lexishift::cli {

namespace {

constexpr std::string_view Header = "lexishift journal 1";
constexpr std::size_t SyncEvery = 256;

void SyncFile(std::FILE* f) {
    std::fflush(f);
#ifdef _WIN32
    _commit(_fileno(f));
#else
    fsync(fileno(f));
#endif
}

// fopen of a path that may hold any character (on Windows through the wide
// function: the narrow one would take the ANSI code page).
std::FILE* OpenFile(const fs::path& path, const char* mode) {
#ifdef _WIN32
    std::wstring wideMode(mode, mode + std::strlen(mode));
    return _wfopen(path.c_str(), wideMode.c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

std::string EnvText(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

bool ParseIndex(std::string_view text, std::size_t count, std::size_t& index) {
    if (text.empty() || text.size() > 18) return false;
    std::size_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + std::size_t(c - '0');
    }
    if (n < 1 || n > count) return false;
    index = n - 1;
    return true;
}

}  // namespace

std::string PercentEncode(std::string_view bytes) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c >= 0x7F || c == '%') {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

bool PercentDecode(std::string_view text, std::string& bytes) {
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    bytes.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            bytes += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return false;
        int hi = digit(text[i + 1]), lo = digit(text[i + 2]);
        if (hi < 0 || lo < 0) return false;
        bytes += char(hi * 16 + lo);
        i += 2;
    }
    return true;
}

fs::path TJournal::DefaultPath() {
    std::string explicitPath = EnvText("LEXISHIFT_JOURNAL");
    if (!explicitPath.empty()) return PathFromText(explicitPath);
#ifdef _WIN32
    std::string local = EnvText("LOCALAPPDATA");
    if (!local.empty()) return PathFromText(local) / "lexishift" / "journal";
#else
    std::string state = EnvText("XDG_STATE_HOME");
    if (!state.empty() && state[0] == '/') return fs::path(state) / "lexishift" / "journal";
    std::string home = EnvText("HOME");
    if (!home.empty()) return fs::path(home) / ".local" / "state" / "lexishift" / "journal";
#endif
    throw EJournal("cannot tell where to keep the rename journal: set LEXISHIFT_JOURNAL");
}

TJournal::TJournal(fs::path file) : FFile(std::move(file)) {}

TJournal::~TJournal() {
    if (FOut) {
        SyncFile(FOut);
        std::fclose(FOut);
    }
}

bool TJournal::Load() {
    std::error_code ec;
    if (!fs::exists(FFile, ec)) return false;
    std::ifstream in(FFile, std::ios::binary);
    if (!in) throw EJournal("cannot read the rename journal \"" + PathText(FFile) + "\"");
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();

    FSteps.clear();
    FDone.clear();
    FCommitted = FRollingBack = FRolledBack = false;
    bool ready = false;
    std::size_t lineNo = 0, pos = 0;
    auto fail = [&](const std::string& why) {
        throw EJournal("the rename journal \"" + PathText(FFile) + "\" is damaged (line " +
                       std::to_string(lineNo) + ": " + why + ")");
    };
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) break;  // a line cut short by a kill: not written
        std::string_view line(text.data() + pos, end - pos);
        pos = end + 1;
        ++lineNo;
        if (lineNo == 1) {
            if (line != Header) fail("this is no lexishift journal");
            continue;
        }
        std::size_t space = line.find(' ');
        std::string_view word = line.substr(0, space);
        std::string_view rest = space == std::string_view::npos ? "" : line.substr(space + 1);
        if (!ready) {
            if (word == "ready") {
                ready = true;
                FDone.assign(FSteps.size(), false);
                continue;
            }
            if (word != "step") fail("a plan line was expected");
            std::istringstream fields{std::string(rest)};
            std::string from, to, id, f, t;
            if (!(fields >> from >> to >> id) || !PercentDecode(from, f) || !PercentDecode(to, t))
                fail("a step needs a source, a target and an identity");
            FSteps.push_back({PathFromText(f), PathFromText(t), id == "-" ? "" : id});
            continue;
        }
        std::size_t index = 0;
        if (word == "done" && ParseIndex(rest, FSteps.size(), index)) {
            FDone[index] = true;
        } else if (word == "undone" && ParseIndex(rest, FSteps.size(), index)) {
            FDone[index] = false;
        } else if (line == "commit") {
            FCommitted = true;
        } else if (line == "rollback") {
            FRollingBack = true;
            FCommitted = false;
        } else if (line == "rolledback") {
            FRolledBack = true;
        } else if (line == "resume") {
            FRollingBack = false;
        } else {
            fail("unknown record \"" + std::string(line) + "\"");
        }
    }
    if (lineNo == 0) fail("the file is empty");
    if (!ready) fail("the plan is incomplete");
    return true;
}

void TJournal::Begin(std::vector<TRenameStep> steps) {
    if (FOut) {
        std::fclose(FOut);
        FOut = nullptr;
    }
    std::error_code ec;
    fs::create_directories(FFile.parent_path(), ec);
    fs::path fresh = FFile;
    fresh += ".new";
    std::FILE* f = OpenFile(fresh, "wb");
    if (!f)
        throw EJournal("cannot write the rename journal \"" + PathText(fresh) +
                       "\": " + std::strerror(errno));
    std::string text(Header);
    text += '\n';
    for (const TRenameStep& s : steps)
        text += "step " + PercentEncode(PathText(s.From)) + " " + PercentEncode(PathText(s.To)) +
                " " + (s.Identity.empty() ? "-" : s.Identity) + "\n";
    text += "ready\n";
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    std::fflush(f);
    ok = ok && !std::ferror(f);
    SyncFile(f);
    std::fclose(f);
    if (!ok) {
        fs::remove(fresh, ec);
        throw EJournal("cannot write the rename journal \"" + PathText(fresh) + "\"");
    }
    fs::rename(fresh, FFile, ec);
    if (ec) {
        fs::remove(fresh, ec);
        throw EJournal("cannot replace the rename journal \"" + PathText(FFile) +
                       "\": " + ec.message());
    }
    SyncFolder(FFile.parent_path());
    FSteps = std::move(steps);
    FDone.assign(FSteps.size(), false);
    FCommitted = FRollingBack = FRolledBack = false;
    FUnsynced = 0;
}

void TJournal::OpenForAppend() {
    if (FOut) return;
    FOut = OpenFile(FFile, "ab");
    if (!FOut)
        throw EJournal("cannot write the rename journal \"" + PathText(FFile) +
                       "\": " + std::strerror(errno));
}

void TJournal::Append(const std::string& line) {
    OpenForAppend();
    std::string text = line + "\n";
    if (std::fwrite(text.data(), 1, text.size(), FOut) != text.size() || std::fflush(FOut) != 0)
        throw EJournal("cannot write the rename journal \"" + PathText(FFile) + "\"");
    if (++FUnsynced >= SyncEvery) Sync();
}

void TJournal::Sync() {
    if (!FOut) return;
    SyncFile(FOut);
    FUnsynced = 0;
}

void TJournal::MarkDone(std::size_t step) {
    Append("done " + std::to_string(step + 1));
    FDone[step] = true;
}

void TJournal::MarkUndone(std::size_t step) {
    Append("undone " + std::to_string(step + 1));
    FDone[step] = false;
}

void TJournal::MarkRollback() {
    Append("rollback");
    Sync();
    FRollingBack = true;
    FCommitted = false;
}

void TJournal::MarkCommit() {
    Append("commit");
    Sync();
    FCommitted = true;
}

void TJournal::MarkRolledBack() {
    Append("rolledback");
    Sync();
    FRolledBack = true;
}

void TJournal::MarkResume() {
    Append("resume");
    Sync();
    FRollingBack = false;
}

std::size_t TJournal::DoneCount() const {
    std::size_t n = 0;
    for (bool d : FDone) n += d ? 1 : 0;
    return n;
}

TJournalLock::TJournalLock(const fs::path& journal) {
#ifdef _WIN32
    (void)journal;  // one renamer at a time is the user's business on Windows
#else
    std::error_code ec;
    fs::create_directories(journal.parent_path(), ec);
    fs::path lock = journal;
    lock += ".lock";
    FHandle = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (FHandle < 0)
        throw EJournal("cannot open \"" + PathText(lock) + "\": " + std::strerror(errno));
    if (flock(FHandle, LOCK_EX | LOCK_NB) != 0) {
        close(FHandle);
        FHandle = -1;
        throw EJournal("another lexishift is renaming right now (\"" + PathText(lock) +
                       "\" is locked); try again when it has finished");
    }
#endif
}

TJournalLock::~TJournalLock() {
#ifndef _WIN32
    if (FHandle >= 0) close(FHandle);
#endif
}

}  // namespace lexishift::cli
