// The rename journal's file format and its writes; see Journal.h.
#include "cli/Journal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/Files.h"

namespace lexishift::cli {

namespace {

constexpr std::string_view Header = "lexishift journal 1";
constexpr std::size_t SyncEvery = 256;

using platform::EFileError;
using platform::OpenFile;
using platform::SyncFile;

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
    const fs::path state = platform::UserStateFolder();
    if (!state.empty()) return state / "lexishift" / "journal";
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
    std::string text(Header);
    text += '\n';
    for (const TRenameStep& s : steps)
        text += "step " + PercentEncode(PathText(s.From)) + " " + PercentEncode(PathText(s.To)) +
                " " + (s.Identity.empty() ? "-" : s.Identity) + "\n";
    text += "ready\n";
    try {
        platform::ReplaceFileAtomically(FFile, text);
    } catch (const EFileError& e) {
        throw EJournal(std::string("cannot write the rename journal: ") + e.what());
    }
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
    std::error_code ec;
    fs::create_directories(journal.parent_path(), ec);
    fs::path lock = journal;
    lock += ".lock";
    try {
        FLock = std::make_unique<platform::TFileLock>(lock, std::chrono::milliseconds(0));
    } catch (const EFileError& e) {
        if (e.Busy())
            throw EJournal("another lexishift is renaming right now (" + QuotedPath(lock) +
                           " is locked); try again when it has finished");
        throw EJournal(e.what());
    }
}

TJournalLock::~TJournalLock() = default;

}  // namespace lexishift::cli
