// The rename journal's file format and its writes; see Journal.h.
#include "cli/Journal.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <unordered_map>

#include "platform/Files.h"

namespace lexishift::cli {

namespace {

constexpr std::string_view Header1 = "lexishift journal 1";
constexpr std::string_view Header2 = "lexishift journal 2";
constexpr std::string_view ChecksumMark = " ~";
constexpr std::size_t ChecksumLength = 8;
constexpr std::size_t PieceSize = 64 * 1024;  // the plan is written in pieces of about this size
// A group of marks is written once it is this old, and a write forces the
// marks to the disk once the last flush is this old (Journal.h).
constexpr auto GroupAge = std::chrono::seconds(1);
constexpr auto SyncAge = std::chrono::seconds(1);

using platform::EFileError;
using platform::OpenFile;
using platform::SyncFile;
using TClock = std::chrono::steady_clock;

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

// CRC-32 (the polynomial of zip and PNG), eight bytes a round through
// eight tables: the plan and every line read back pass through it (a third
// of the time a table a byte takes).
std::uint32_t Crc32(std::string_view bytes, std::uint32_t crc = 0) {
    using TTable = std::array<std::uint32_t, 256>;
    static const auto tables = [] {
        std::array<TTable, 8> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[0][i] = c;
        }
        for (std::size_t i = 0; i < 256; ++i)
            for (std::size_t k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
        return t;
    }();
    auto byte = [&](std::size_t i) { return std::uint32_t(static_cast<unsigned char>(bytes[i])); };
    crc = ~crc;
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        const std::uint32_t lo = crc ^ (byte(i) | byte(i + 1) << 8 | byte(i + 2) << 16 | byte(i + 3) << 24);
        crc = tables[7][lo & 0xFF] ^ tables[6][(lo >> 8) & 0xFF] ^ tables[5][(lo >> 16) & 0xFF] ^ tables[4][lo >> 24] ^
              tables[3][byte(i + 4)] ^ tables[2][byte(i + 5)] ^ tables[1][byte(i + 6)] ^ tables[0][byte(i + 7)];
    }
    for (; i < bytes.size(); ++i) crc = tables[0][(crc ^ byte(i)) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void AppendDecimal(std::string& out, std::size_t n) {
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
}

// The checksum of a record as line `lineNo` (counting from 1): the line's
// number is part of it, so a record moved to another line is told too.
std::uint32_t LineChecksum(std::size_t lineNo, std::string_view record) {
    char number[24];
    char* end = std::to_chars(number, number + sizeof number - 1, lineNo).ptr;
    *end++ = ' ';
    return Crc32(record, Crc32(std::string_view(number, std::size_t(end - number))));
}

// Ends the record that starts at `start` of `out` as line `lineNo`: its
// checksum and the line's end.
void EndRecord(std::string& out, std::size_t start, std::size_t lineNo) {
    static const char hex[] = "0123456789abcdef";
    const std::uint32_t crc = LineChecksum(lineNo, std::string_view(out).substr(start));
    out += ChecksumMark;
    for (int shift = 28; shift >= 0; shift -= 4) out += hex[(crc >> shift) & 15];
    out += '\n';
}

// The record of a version-2 line whose checksum holds; false otherwise.
bool CheckedRecord(std::string_view line, std::size_t lineNo, std::string_view& record) {
    const std::size_t tail = ChecksumMark.size() + ChecksumLength;
    if (line.size() < tail || line.substr(line.size() - tail, ChecksumMark.size()) != ChecksumMark)
        return false;
    std::uint32_t written = 0;
    for (char c : line.substr(line.size() - ChecksumLength)) {
        // As it is written: lower-case digits only.
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) return false;
        written = written << 4 | std::uint32_t(digit);
    }
    record = line.substr(0, line.size() - tail);
    return written == LineChecksum(lineNo, record);
}

// Room for `perStep` marks of each of `steps` steps and the few records of
// the batch's state.
std::uint64_t MarkBytes(std::size_t steps, int perStep) {
    const std::uint64_t perLine = ChecksumMark.size() + ChecksumLength + 1;
    // The digits of the step numbers 1 to `steps`: d digits each from 10^(d-1) on.
    std::uint64_t digits = 0;
    for (std::uint64_t low = 1, d = 1; low <= steps; low *= 10, ++d)
        digits += (std::min<std::uint64_t>(steps, low * 10 - 1) - low + 1) * d;
    return 8 * (std::string_view("rolledback").size() + perLine) +
           std::uint64_t(perStep) * (steps * (std::string_view("undone ").size() + perLine) + digits);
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

// A file's lines, read in blocks, so that a journal of a million steps is
// never held whole. A line stays valid until the next call.
class TLineReader {
public:
    explicit TLineReader(std::FILE* in) : FIn(in), FBuffer(256 * 1024) {}

    // The next whole line, without its "\n"; false at the end of the file
    // (Rest() then holds what follows the last whole line) or when a read
    // fails (Failed()).
    bool Next(std::string_view& line) {
        for (;;) {
            const char* start = FBuffer.data() + FStart;
            if (const void* eol = std::memchr(start, '\n', FEnd - FStart)) {
                const std::size_t length = std::size_t(static_cast<const char*>(eol) - start);
                line = std::string_view(start, length);
                FStart += length + 1;
                FOffset += length + 1;
                return true;
            }
            if (FAtEnd) return false;
            // The part of a line at the end of the block moves to the front.
            std::memmove(FBuffer.data(), start, FEnd - FStart);
            FEnd -= FStart;
            FStart = 0;
            if (FEnd == FBuffer.size()) FBuffer.resize(FBuffer.size() * 2);  // a line longer than a block
            const std::size_t got = std::fread(FBuffer.data() + FEnd, 1, FBuffer.size() - FEnd, FIn);
            FEnd += got;
            if (got == 0) {
                FAtEnd = true;
                FFailed = std::ferror(FIn) != 0;
            }
        }
    }
    std::string_view Rest() const { return std::string_view(FBuffer.data() + FStart, FEnd - FStart); }
    std::uint64_t Offset() const { return FOffset; }  // the bytes of the lines returned, with their "\n"
    bool Failed() const { return FFailed; }

private:
    std::FILE* FIn;
    std::vector<char> FBuffer;
    std::size_t FStart = 0, FEnd = 0;
    std::uint64_t FOffset = 0;
    bool FAtEnd = false, FFailed = false;
};

// A file read here in blocks (TLineReader), each straight into the block:
// closed when leaving scope.
struct TInput {
    std::FILE* File;
    explicit TInput(const fs::path& file) : File(OpenFile(file, "rb")) {
        if (File) std::setvbuf(File, nullptr, _IONBF, 0);
    }
    ~TInput() {
        if (File) std::fclose(File);
    }
    TInput(const TInput&) = delete;
    TInput& operator=(const TInput&) = delete;
};

// The next field of a step's line from `at` on: separated as an input
// stream separates words.
std::string_view NextField(std::string_view text, std::size_t& at) {
    static const auto spaces = [] {
        std::array<bool, 256> t{};
        for (unsigned char c : std::string_view(" \t\n\v\f\r")) t[c] = true;
        return t;
    }();
    auto space = [](char c) { return spaces[static_cast<unsigned char>(c)]; };
    while (at < text.size() && space(text[at])) ++at;
    const std::size_t start = at;
    while (at < text.size() && !space(text[at])) ++at;
    return text.substr(start, at - start);
}

std::string Reason(int error) { return error ? std::strerror(error) : "the write failed"; }

void AppendPercentEncoded(std::string& out, std::string_view bytes) {
    static const char hex[] = "0123456789ABCDEF";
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
}

// A record's first word and the rest after its space.
std::pair<std::string_view, std::string_view> SplitRecord(std::string_view record) {
    const std::size_t space = record.find(' ');
    return {record.substr(0, space), space == std::string_view::npos ? "" : record.substr(space + 1)};
}

// The steps a plan holds before its "ready", counted ahead so that they
// are kept without the spare half of a vector grown step by step; the file
// is rewound for the reading proper.
std::size_t CountPlannedSteps(std::FILE* file) {
    std::size_t planned = 0;
    TLineReader count(file);
    for (std::string_view line; count.Next(line) && !line.starts_with("ready");)
        planned += line.starts_with("step ") ? 1 : 0;
    std::rewind(file);
    return planned;
}

// Reads the fields of "step" records ("FROM TO IDENTITY", paths
// percent-encoded) into steps, each folder's text once, shared by its
// steps; the steps of a folder come together, so the last folder is tried
// first.
class TStepReader {
public:
    // False when the fields are not a source, a target and an identity.
    bool Add(std::string_view fields, std::vector<TRenameStep>& steps) {
        std::size_t at = 0;
        const std::string_view f = NextField(fields, at), t = NextField(fields, at), id = NextField(fields, at);
        if (id.empty() || !PercentDecode(f, FFrom) || !PercentDecode(t, FTo)) return false;
        const std::size_t fromName = NameStart(FFrom), toName = NameStart(FTo);
        TFolderText fromFolder = Folder(std::string_view(FFrom).substr(0, fromName));
        TFolderText toFolder = Folder(std::string_view(FTo).substr(0, toName));
        steps.emplace_back(std::move(fromFolder), FFrom.substr(fromName), std::move(toFolder), FTo.substr(toName),
                           id == "-" ? std::string() : std::string(id));
        return true;
    }

private:
    TFolderText Folder(std::string_view text) {
        if (FLast && *FLast == text) return FLast;
        TFolderText& f = FFolders[std::string(text)];
        if (!f) f = std::make_shared<const std::string>(text);
        FLast = f;
        return f;
    }

    std::unordered_map<std::string, TFolderText> FFolders;
    TFolderText FLast;
    std::string FFrom, FTo;  // the decoded paths, their room kept from step to step
};

}  // namespace

std::string PercentEncode(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    AppendPercentEncoded(out, bytes);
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
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t escape = std::min(text.find('%', i), text.size());
        bytes.append(text, i, escape - i);
        if (escape == text.size()) break;
        if (escape + 2 >= text.size()) return false;
        int hi = digit(text[escape + 1]), lo = digit(text[escape + 2]);
        if (hi < 0 || lo < 0) return false;
        bytes += char(hi * 16 + lo);
        i = escape + 3;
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
    // The marks of a batch that stopped without a state record.
    try {
        WritePending();
    } catch (...) {
    }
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
    WritePending();  // marks of this object not written yet belong before what is read
    TInput in(FFile);
    if (!in.File) throw EJournal("cannot read " + quoted + ": " + Reason(errno));

    FSteps.clear();
    FSteps.reserve(CountPlannedSteps(in.File));
    FDone.clear();
    FDoneCount = 0;
    FCommitted = FRollingBack = FRolledBack = false;
    FGoodSize = 0;
    FLineCount = 0;
    bool ready = false;
    std::size_t lineNo = 0;
    auto fail = [&](std::size_t at, const std::string& why) {
        throw EJournal(quoted + " is damaged (line " + std::to_string(at) + ": " + why +
                       "); none of it is acted upon. Put the names right by hand if needed (`lexishift "
                       "journal` lists them), then `lexishift journal forget` drops it");
    };
    // A mark whose checksum fails may be the last record, cut short by a
    // crash; that is known once the next line is read (or none is).
    std::size_t suspectLine = 0;
    std::string suspect;
    TStepReader steps;
    TLineReader reader(in.File);
    for (std::string_view line; reader.Next(line);) {
        ++lineNo;
        if (suspectLine)
            fail(suspectLine, "the record does not match its checksum: \"" + EscapedForMessage(suspect) + "\"");
        std::string_view record = line;
        if (lineNo == 1) {
            if (line == Header1) FVersion = 1;
            else if (line == Header2) FVersion = 2;
            else fail(lineNo, "this is no lexishift journal");
        } else if (FVersion >= 2 && !CheckedRecord(line, lineNo, record)) {
            if (!ready) fail(lineNo, "the record does not match its checksum: \"" + EscapedForMessage(line) + "\"");
            suspectLine = lineNo;
            suspect.assign(line);
            continue;
        } else if (ready) {
            const std::string refused = TakeRecord(record);
            if (!refused.empty()) fail(lineNo, refused);
        } else if (const auto [word, rest] = SplitRecord(record); word == "ready") {
            ready = true;
            FDone.assign(FSteps.size(), false);
        } else if (word != "step") {
            fail(lineNo, "a plan line was expected");
        } else if (FSteps.size() >= (std::size_t(1) << 30)) {
            fail(lineNo, "the plan has too many steps");
        } else if (!steps.Add(rest, FSteps)) {
            fail(lineNo, "a step needs a source, a target and an identity");
        }
        FGoodSize = reader.Offset();
        FLineCount = lineNo;
    }
    if (reader.Failed()) throw EJournal("cannot read " + quoted + ": " + Reason(errno));
    if (lineNo == 0) {
        const std::string_view all = reader.Rest();
        fail(0, !all.empty() && all.find_first_not_of('\0') == std::string_view::npos ? "the file holds only NUL bytes"
                                                                                     : "the file is empty");
    }
    if (!ready) {
        // A version-2 plan gets its "ready" only once the space for its
        // marks is set aside: without it the batch never began.
        if (FVersion < 2) fail(lineNo, "the plan is incomplete");
        FRolledBack = true;
        FDone.assign(FSteps.size(), false);
    }
    FGroup = std::all_of(FSteps.begin(), FSteps.end(), [](const TRenameStep& s) { return !s.Identity.empty(); })
                 ? MarkGroup
                 : 1;
    return true;
}

std::string TJournal::TakeRecord(std::string_view record) {
    const auto [word, rest] = SplitRecord(record);
    std::size_t index = 0;
    if (word == "done" && ParseIndex(rest, FSteps.size(), index)) {
        SetDone(index, true);
    } else if (word == "undone" && ParseIndex(rest, FSteps.size(), index)) {
        SetDone(index, false);
    } else if (record == "commit") {
        // The batch's state records say where it stands: each replaces
        // the one before, and each must agree with the step marks (a
        // writer puts "commit" after every step, "rolledback" after
        // every reversal).
        if (FDoneCount != FSteps.size()) return "\"commit\" while steps are not done";
        FCommitted = true;
        FRolledBack = FRollingBack = false;
    } else if (record == "rollback") {
        FRollingBack = true;
        FCommitted = FRolledBack = false;
    } else if (record == "rolledback") {
        if (FDoneCount != 0) return "\"rolledback\" while steps are still done";
        FRolledBack = true;
        FCommitted = false;
    } else if (record == "resume") {
        FRollingBack = false;
        FRolledBack = FCommitted = false;
    } else {
        return "unknown record \"" + EscapedForMessage(record) + "\"";
    }
    return {};
}

TJournal::TEnd TJournal::PeekEnd(const fs::path& file) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return fs::exists(file, ec) ? TEnd::Unknown : TEnd::None;
    TInput in(file);
    if (!in.File) return TEnd::Unknown;
    TLineReader reader(in.File);
    std::size_t lineNo = 0;
    int version = 0;
    std::string last;  // the last line, when it is short enough to be a state record
    bool lastShort = false;
    for (std::string_view line; reader.Next(line);) {
        if (++lineNo == 1) {
            version = line == Header2 ? 2 : line == Header1 ? 1 : 0;
            if (version == 0) return TEnd::Unknown;
            continue;
        }
        lastShort = line.size() <= 32;
        if (lastShort) last.assign(line);
    }
    // The header alone, a failed read, or a last record cut short.
    if (lineNo < 2 || !lastShort || reader.Failed() ||
        reader.Rest().find_first_not_of('\0') != std::string_view::npos)
        return TEnd::Unknown;
    std::string_view record = last;
    if (version == 2 && !CheckedRecord(last, lineNo, record)) return TEnd::Unknown;
    if (record == "commit") return TEnd::Finished;
    if (record == "rolledback") return TEnd::Undone;
    return TEnd::Unknown;
}

void TJournal::Begin(std::vector<TRenameStep> steps) {
    if (FOut) {
        std::fclose(FOut);
        FOut = nullptr;
    }
    FPending.clear();
    FPendingLines = 0;
    std::error_code ec;
    fs::create_directories(FFile.parent_path(), ec);
    FSteps = std::move(steps);
    std::size_t lineNo = 1;
    std::uint64_t size = 0;
    auto writePlan = [&](const platform::TPieceWriter& write) {
        std::string piece;
        piece.reserve(PieceSize + 1024);
        piece += Header2;
        piece += '\n';
        // A folder's text is encoded once for the steps that follow in it.
        const std::string* encodedFolder = nullptr;
        std::string encoded;
        auto addPath = [&](const TFolderText& folder, const std::string& name) {
            if (folder.get() != encodedFolder) {
                encoded.clear();
                AppendPercentEncoded(encoded, *folder);
                encodedFolder = folder.get();
            }
            piece += encoded;
            AppendPercentEncoded(piece, name);
        };
        for (const TRenameStep& s : FSteps) {
            const std::size_t start = piece.size();
            piece += "step ";
            addPath(s.FromFolder, s.FromName);
            piece += ' ';
            addPath(s.ToFolder, s.ToName);
            piece += ' ';
            piece += s.Identity.empty() ? std::string_view("-") : std::string_view(s.Identity);
            EndRecord(piece, start, ++lineNo);
            if (piece.size() >= PieceSize) {
                write(piece);
                size += piece.size();
                piece.clear();
            }
        }
        write(piece);
        size += piece.size();
    };
    try {
        platform::ReplaceFileAtomically(FFile, writePlan);
    } catch (const EFileError& e) {
        FSteps.clear();
        throw EJournal(std::string("cannot write the rename journal: ") + e.what() + "; nothing was renamed");
    }
    FVersion = 2;
    FGoodSize = size;
    FLineCount = lineNo;
    FDone.assign(FSteps.size(), false);
    FDoneCount = 0;
    FCommitted = FRollingBack = FRolledBack = false;
    FGroup = std::all_of(FSteps.begin(), FSteps.end(), [](const TRenameStep& s) { return !s.Identity.empty(); })
                 ? MarkGroup
                 : 1;
    ReserveMarks(3);
    AddState("ready");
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
    // Each group goes out as one write, straight from FPending.
    std::setvbuf(FOut, nullptr, _IONBF, 0);
}

void TJournal::WriteFailed(int error) {
    // Cut off what part of the records reached the file, so that the
    // journal ends with its last whole record, then say why.
    std::fclose(FOut);
    FOut = nullptr;
    std::error_code ec;
    fs::resize_file(FFile, FGoodSize, ec);
    throw EJournal("cannot write the rename journal \"" + PathText(FFile) + "\": " + Reason(error));
}

void TJournal::AddRecord(std::string_view word, std::size_t number) {
    const std::size_t start = FPending.size();
    FPending += word;
    if (number) {
        FPending += ' ';
        AppendDecimal(FPending, number);
    }
    if (FVersion >= 2)
        EndRecord(FPending, start, FLineCount + FPendingLines + 1);
    else
        FPending += '\n';
    ++FPendingLines;
}

void TJournal::WritePending() {
    if (FPending.empty()) return;
    OpenForAppend();
    errno = 0;
    if (std::fwrite(FPending.data(), 1, FPending.size(), FOut) != FPending.size() || std::fflush(FOut) != 0) {
        // The records are lost; those that follow take their line numbers.
        const int error = errno;
        FPending.clear();
        FPendingLines = 0;
        WriteFailed(error);
    }
    FGoodSize += FPending.size();
    FLineCount += FPendingLines;
    FPending.clear();
    FPendingLines = 0;
}

void TJournal::AddMark(std::string_view word, std::size_t step) {
    const TClock::time_point now = TClock::now();
    if (FPendingLines == 0) FPendingSince = now;
    AddRecord(word, step + 1);
    if (FPendingLines < FGroup && now - FPendingSince < GroupAge) return;
    WritePending();
    if (now - FSyncedAt >= SyncAge) {
        SyncFile(FOut);
        FSyncedAt = now;
    }
}

void TJournal::AddState(std::string_view word) {
    AddRecord(word);
    Sync();
}

void TJournal::Sync() {
    WritePending();
    if (!FOut) return;
    SyncFile(FOut);
    FSyncedAt = TClock::now();
}

void TJournal::SetDone(std::size_t step, bool done) {
    if (FDone[step] == done) return;
    FDone[step] = done;
    if (done)
        ++FDoneCount;
    else
        --FDoneCount;
}

// The step's own state is set first: the rename happened, whether or not
// its mark reaches the file.
void TJournal::MarkDone(std::size_t step) {
    SetDone(step, true);
    AddMark("done", step);
}

void TJournal::MarkUndone(std::size_t step) {
    SetDone(step, false);
    AddMark("undone", step);
}

void TJournal::MarkRollback() {
    AddState("rollback");
    FRollingBack = true;
    FCommitted = false;
}

void TJournal::MarkCommit() {
    AddState("commit");
    FCommitted = true;
}

void TJournal::MarkRolledBack() {
    AddState("rolledback");
    FRolledBack = true;
}

void TJournal::MarkResume() {
    AddState("resume");
    FRollingBack = false;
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
