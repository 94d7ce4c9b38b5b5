// The rename journal's file format and its writes; see Journal.h.
#include "cli/Journal.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <unordered_map>

#include "platform/Files.h"

namespace lexishift::cli {

namespace {

constexpr std::string_view Header1 = "lexishift journal 1";
constexpr std::string_view Header2 = "lexishift journal 2";
constexpr std::string_view ChecksumMark = " ~";
constexpr std::size_t ChecksumLength = 8;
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

std::uint32_t Crc32(std::string_view bytes, std::uint32_t crc = 0) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (char ch : bytes) crc = table[(crc ^ static_cast<unsigned char>(ch)) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// The checksum of a record as line `lineNo` (counting from 1): the line's
// number is part of it, so a record moved to another line is told too.
std::string Checksum(std::size_t lineNo, std::string_view record) {
    char text[ChecksumLength + 1];
    std::snprintf(text, sizeof text, "%08x", unsigned(Crc32(record, Crc32(std::to_string(lineNo) + " "))));
    return std::string(text, ChecksumLength);
}

// The record of a version-2 line whose checksum holds; false otherwise.
bool CheckedRecord(std::string_view line, std::size_t lineNo, std::string_view& record) {
    const std::size_t tail = ChecksumMark.size() + ChecksumLength;
    if (line.size() < tail || line.substr(line.size() - tail, ChecksumMark.size()) != ChecksumMark)
        return false;
    record = line.substr(0, line.size() - tail);
    return line.substr(line.size() - ChecksumLength) == Checksum(lineNo, record);
}

// Room for `perStep` marks of each of `steps` steps and the few records of
// the batch's state.
std::uint64_t MarkBytes(std::size_t steps, int perStep) {
    const std::size_t perLine = ChecksumMark.size() + ChecksumLength + 1;
    std::uint64_t bytes = 8 * (std::string_view("rolledback").size() + perLine);
    for (std::size_t k = 1; k <= steps; ++k)
        bytes += perStep * (std::string_view("undone ").size() + std::to_string(k).size() + perLine);
    return bytes;
}

// A damaged record as a message can show it: printable ASCII as it is, the
// rest as \xNN, at most 80 bytes of it.
std::string EscapedForMessage(std::string_view bytes) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (char ch : bytes.substr(0, 80)) {
        auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += ch;
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    if (bytes.size() > 80) out += "...";
    return out;
}

// The file's bytes; false when it cannot be read.
bool ReadWhole(const fs::path& file, std::string& text) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

std::string Reason(int error) { return error ? std::strerror(error) : "the write failed"; }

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
    const fs::file_status status = fs::status(FFile, ec);
    if (!fs::exists(status)) return false;
    const std::string quoted = "the rename journal \"" + PathText(FFile) + "\"";
    if (fs::is_directory(status)) throw EJournal(quoted + " is a folder, not a journal file");
    std::string text;
    if (!ReadWhole(FFile, text)) throw EJournal("cannot read " + quoted + ": " + Reason(errno));

    FSteps.clear();
    FDone.clear();
    FCommitted = FRollingBack = FRolledBack = false;
    FGoodSize = 0;
    FLineCount = 0;
    bool ready = false;
    std::size_t lineNo = 0, pos = 0;
    // Each folder's text once, shared by its steps.
    std::unordered_map<std::string, TFolderText> folders;
    auto folder = [&](const std::string& path) {
        TFolderText& f = folders[path.substr(0, NameStart(path))];
        if (!f) f = std::make_shared<const std::string>(path.substr(0, NameStart(path)));
        return f;
    };
    auto fail = [&](const std::string& why) {
        throw EJournal(quoted + " is damaged (line " + std::to_string(lineNo) + ": " + why +
                       "); none of it is acted upon. Put the names right by hand if needed (`lexishift "
                       "journal` lists them), then `lexishift journal forget` drops it");
    };
    // A tail of NUL bytes is space that a crash left allocated but never
    // written: a record cut short like any other.
    std::size_t end = text.find_last_not_of('\0');
    end = end == std::string::npos ? 0 : end + 1;
    while (pos < end) {
        std::size_t eol = text.find('\n', pos);
        if (eol == std::string::npos || eol >= end) break;  // a record cut short: not written
        std::string_view line(text.data() + pos, eol - pos);
        ++lineNo;
        if (lineNo == 1) {
            if (line == Header1) FVersion = 1;
            else if (line == Header2) FVersion = 2;
            else fail("this is no lexishift journal");
            FGoodSize = eol + 1;
            pos = eol + 1;
            continue;
        }
        std::string_view record = line;
        if (FVersion >= 2 && !CheckedRecord(line, lineNo, record)) {
            // The last record of the marks may be one whose write was cut
            // short; a damaged record anywhere else is damage.
            if (ready && text.find('\n', eol + 1) >= end) break;
            fail("the record does not match its checksum: \"" + EscapedForMessage(line) + "\"");
        }
        pos = eol + 1;
        std::size_t space = record.find(' ');
        std::string_view word = record.substr(0, space);
        std::string_view rest = space == std::string_view::npos ? "" : record.substr(space + 1);
        if (!ready) {
            if (word == "ready") {
                ready = true;
                FDone.assign(FSteps.size(), false);
            } else if (word == "step") {
                std::istringstream fields{std::string(rest)};
                std::string from, to, id, f, t;
                if (!(fields >> from >> to >> id) || !PercentDecode(from, f) || !PercentDecode(to, t))
                    fail("a step needs a source, a target and an identity");
                FSteps.emplace_back(folder(f), f.substr(NameStart(f)), folder(t), t.substr(NameStart(t)),
                                    id == "-" ? "" : id);
            } else {
                fail("a plan line was expected");
            }
            FGoodSize = pos;
            continue;
        }
        std::size_t index = 0;
        if (word == "done" && ParseIndex(rest, FSteps.size(), index)) {
            FDone[index] = true;
        } else if (word == "undone" && ParseIndex(rest, FSteps.size(), index)) {
            FDone[index] = false;
        } else if (record == "commit") {
            // The batch's state records say where it stands: each replaces
            // the one before, and each must agree with the step marks (a
            // writer puts "commit" after every step, "rolledback" after
            // every reversal).
            if (std::find(FDone.begin(), FDone.end(), false) != FDone.end())
                fail("\"commit\" while steps are not done");
            FCommitted = true;
            FRolledBack = FRollingBack = false;
        } else if (record == "rollback") {
            FRollingBack = true;
            FCommitted = FRolledBack = false;
        } else if (record == "rolledback") {
            if (std::find(FDone.begin(), FDone.end(), true) != FDone.end())
                fail("\"rolledback\" while steps are still done");
            FRolledBack = true;
            FCommitted = false;
        } else if (record == "resume") {
            FRollingBack = false;
            FRolledBack = FCommitted = false;
        } else {
            fail("unknown record \"" + EscapedForMessage(record) + "\"");
        }
        FGoodSize = pos;
    }
    FLineCount = lineNo;
    if (lineNo == 0)
        fail(end == 0 && !text.empty() ? "the file holds only NUL bytes" : "the file is empty");
    if (!ready) {
        // A version-2 plan gets its "ready" only once the space for its
        // marks is set aside: without it the batch never began.
        if (FVersion < 2) fail("the plan is incomplete");
        FRolledBack = true;
        FDone.assign(FSteps.size(), false);
    }
    return true;
}

TJournal::TEnd TJournal::PeekEnd(const fs::path& file) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return fs::exists(file, ec) ? TEnd::Unknown : TEnd::None;
    std::string text;
    if (!ReadWhole(file, text)) return TEnd::Unknown;
    std::size_t end = text.find_last_not_of('\0');
    if (end == std::string::npos || end == 0 || text[end] != '\n') return TEnd::Unknown;  // a torn last record
    const std::size_t start = text.rfind('\n', end - 1);
    if (start == std::string::npos) return TEnd::Unknown;  // the header alone
    const std::size_t from = start + 1;
    const std::string_view line(text.data() + from, end - from);
    std::string_view record = line;
    if (text.compare(0, Header2.size() + 1, std::string(Header2) + "\n") == 0) {
        const auto lineNo = static_cast<std::size_t>(std::count(text.begin(), text.begin() + from, '\n')) + 1;
        if (!CheckedRecord(line, lineNo, record)) return TEnd::Unknown;
    } else if (text.compare(0, Header1.size() + 1, std::string(Header1) + "\n") != 0) {
        return TEnd::Unknown;
    }
    if (record == "commit") return TEnd::Finished;
    if (record == "rolledback") return TEnd::Undone;
    return TEnd::Unknown;
}

void TJournal::Begin(std::vector<TRenameStep> steps) {
    if (FOut) {
        std::fclose(FOut);
        FOut = nullptr;
    }
    std::error_code ec;
    fs::create_directories(FFile.parent_path(), ec);
    std::string text(Header2);
    text += '\n';
    std::size_t lineNo = 1;
    auto add = [&](const std::string& record) {
        text += record;
        text += ChecksumMark;
        text += Checksum(++lineNo, record);
        text += '\n';
    };
    for (const TRenameStep& s : steps)
        add("step " + PercentEncode(s.FromText()) + " " + PercentEncode(s.ToText()) + " " +
            (s.Identity.empty() ? "-" : s.Identity));
    try {
        platform::ReplaceFileAtomically(FFile, text);
    } catch (const EFileError& e) {
        throw EJournal(std::string("cannot write the rename journal: ") + e.what() + "; nothing was renamed");
    }
    FVersion = 2;
    FGoodSize = text.size();
    FLineCount = lineNo;
    FSteps = std::move(steps);
    FDone.assign(FSteps.size(), false);
    FCommitted = FRollingBack = FRolledBack = false;
    FUnsynced = 0;
    ReserveMarks(3);
    Append("ready");
    Sync();
}

void TJournal::ReserveMarks(int perStep) {
    OpenForAppend();
    const std::uint64_t bytes = MarkBytes(FSteps.size(), perStep);
    if (int error = platform::ReserveFileSpace(FOut, bytes))
        throw EJournal("no room for the marks of the rename journal \"" + PathText(FFile) + "\" (" +
                       std::to_string(bytes) + " bytes): " + Reason(error) + "; nothing was renamed");
}

void TJournal::OpenForAppend() {
    if (FOut) return;
    // What follows the last whole record (a mark cut short) is cut off, so
    // that the next record starts a line of its own.
    std::error_code ec;
    if (fs::file_size(FFile, ec) != FGoodSize && !ec) fs::resize_file(FFile, FGoodSize, ec);
    if (ec)
        throw EJournal("cannot mend the end of the rename journal \"" + PathText(FFile) +
                       "\": " + ec.message());
    FOut = OpenFile(FFile, "ab");
    if (!FOut)
        throw EJournal("cannot write the rename journal \"" + PathText(FFile) + "\": " + Reason(errno));
}

void TJournal::WriteFailed(int error) {
    // Cut off what part of the record reached the file, so that the journal
    // ends with its last whole record, then say why.
    std::fclose(FOut);
    FOut = nullptr;
    std::error_code ec;
    fs::resize_file(FFile, FGoodSize, ec);
    throw EJournal("cannot write the rename journal \"" + PathText(FFile) + "\": " + Reason(error));
}

void TJournal::Append(const std::string& record) {
    OpenForAppend();
    std::string line = record;
    if (FVersion >= 2) {
        line += ChecksumMark;
        line += Checksum(FLineCount + 1, record);
    }
    line += '\n';
    errno = 0;
    if (std::fwrite(line.data(), 1, line.size(), FOut) != line.size() || std::fflush(FOut) != 0)
        WriteFailed(errno);
    FGoodSize += line.size();
    ++FLineCount;
    if (++FUnsynced >= SyncEvery) Sync();
}

void TJournal::Sync() {
    if (!FOut) return;
    errno = 0;
    if (std::fflush(FOut) != 0) WriteFailed(errno);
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
