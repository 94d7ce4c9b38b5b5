// The REGEDIT4 store file: see RegistryFile.h for the format and the rules
// of durability and sharing it keeps.
#include "platform/portable/RegistryFile.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <unordered_map>

#include "platform/Files.h"

namespace lexishift::platform {
namespace {

// How long a writer waits for another process to release the lock.
constexpr std::chrono::milliseconds LockTimeout = std::chrono::seconds(10);
// Longest part of an offending line quoted in a parse error.
constexpr std::size_t ExcerptLength = 40;
// Column after which a hex list wraps onto a continuation line.
constexpr std::size_t WrapColumn = 77;

// Folds the ASCII letters alone, without asking the locale: bytes from 0x80 up stay as they are,
// so names that differ in the case of an accented letter count as different names.
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return AsciiUpper(x) == AsciiUpper(y); });
}

// Gives the lookup form for FKeyIndex and FValueIndex. It uses the same folding as SameName, so an
// index lookup and a linear search agree on which names are equal.
std::string UpperName(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = AsciiUpper(c);
    return out;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The result is a view into the caller's text, not a copy, so it lives as long as that text. Line
// ends are not trimmed here; NextLine takes them off.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Gives -1 for anything but a hex digit. Callers test for that before they shift digits together,
// as a -1 would set every bit of the number.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A bytes that a line of the file cannot hold: controls other than tab.
bool IsControl(unsigned char c) { return c < 0x20 && c != '\t'; }

// Makes an excerpt fit for an error message: byte 0xE9, for example, becomes the four characters
// \xe9. The limit counts source bytes, so 40 unprintable bytes give 160 characters, plus the dots
// if the text goes on.
std::string Printable(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size() && i < ExcerptLength; ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            static const char digits[] = "0123456789abcdef";
            out += "\\x";
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    if (s.size() > ExcerptLength)
        out += "...";
    return out;
}

std::string ErrnoText(int error) { return std::strerror(error); }

// ---------------------------------------------------------------- parsing

class TParser {
public:
    TParser(std::string_view text, std::string_view fileName) : FText(text), FFile(fileName) {}

    // Goes through the text once, line by line. The first line that is not blank must be the
    // header; after it, a section line selects the key that the following value lines belong to. A
    // text of nothing but blank lines gives an empty document, which is how a missing file reads
    // as an empty registry.
    TRegFileDocument Run() {
        TRegFileDocument doc;
        if (FText.size() >= 2 && ((FText[0] == '\xFF' && FText[1] == '\xFE') || (FText[0] == '\xFE' && FText[1] == '\xFF')))
            Fail(1, "the file is UTF-16 text; only REGEDIT4 files in the ANSI code page can be read");
        if (FText.size() >= 3 && FText.substr(0, 3) == "\xEF\xBB\xBF")
            Fail(1, "the file starts with a UTF-8 mark; only REGEDIT4 files in the ANSI code page can be read");
        bool header = false;
        // An index and not a pointer, because Section appends to doc.Keys, which may move the keys
        // in memory.
        std::size_t key = NoKey;
        std::string_view line;
        while (NextLine(line)) {
            // Checked before trimming, so that the reported column counts from the real start of
            // the line.
            CheckBytes(line);
            std::string_view trimmed = Trim(line);
            if (trimmed.empty())
                continue;
            // Tested before comments are, so a ; line above REGEDIT4 is an error too.
            if (!header) {
                if (trimmed != "REGEDIT4")
                    Fail(FLine, "the file does not start with the line REGEDIT4", line);
                header = true;
                continue;
            }
            // Comment lines leave no trace in the document, so FormatRegFile cannot write them
            // back.
            if (trimmed.front() == ';')
                continue;
            if (trimmed.front() == '[') {
                key = Section(doc, trimmed);
                continue;
            }
            if (trimmed.front() == '"' || trimmed.front() == '@') {
                if (key == NoKey)
                    Fail(FLine, "a value stands before the first [key] line", line);
                // One index serves both lists, as Section lets doc.Keys and FNames grow together.
                Value(doc.Keys[key], FNames[key], trimmed);
                continue;
            }
            Fail(FLine, "this line is neither a [key], a \"value\"= nor a comment", line);
        }
        if (!header && FSawText)
            Fail(FLine, "the file does not start with the line REGEDIT4");
        return doc;
    }

private:
    // Every parse error ends here as an ERegistry with RegErrorBadDb. The line number is a
    // parameter because the byte-order checks in Run fail before NextLine has counted a line.
    [[noreturn]] void Fail(int line, const std::string& what, std::string_view text = {}) const {
        std::string message = std::string(FFile) + ", line " + std::to_string(line) + ": " + what;
        if (!text.empty())
            message += " (" + Printable(text) + ")";
        throw ERegistry("Cannot read the registry file " + message, RegErrorBadDb);
    }

    // Gives the next line without its LF or CRLF, as a view into FText. A last line without a line
    // end still counts, and a final line end adds no empty line: "a\r\nb" and "a\r\nb\n" both give
    // "a" and "b". HexList calls it as well, so continuation lines are counted in FLine.
    bool NextLine(std::string_view& line) {
        if (FPos >= FText.size())
            return false;
        std::size_t end = FText.find('\n', FPos);
        if (end == std::string_view::npos)
            end = FText.size();
        line = FText.substr(FPos, end - FPos);
        // Without a final LF this is one past the size, which is why the test above uses >= and
        // not ==.
        FPos = end + 1;
        ++FLine;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!Trim(line).empty())
            FSawText = true;
        return true;
    }

    // Column numbers start at 1. A CR inside a line is refused here, as NextLine removes just the
    // one before the LF; bytes from 0x7F up pass, since names and texts may use them.
    void CheckBytes(std::string_view line) const {
        for (std::size_t i = 0; i < line.size(); ++i)
            if (IsControl(static_cast<unsigned char>(line[i])))
                Fail(FLine, "binary data: byte " + std::to_string(static_cast<unsigned char>(line[i])) +
                                " at column " + std::to_string(i + 1));
    }

    // Returns the index of the section's key in doc.Keys.
    std::size_t Section(TRegFileDocument& doc, std::string_view line) {
        // The line begins with [, so once it also ends with ] it has at least two characters and
        // the substr below cannot underflow.
        if (line.back() != ']')
            Fail(FLine, "a [key] line does not end with ]", line);
        std::string_view path = line.substr(1, line.size() - 2);
        if (!path.empty() && path.front() == '-')
            Fail(FLine, "key deletions ([-...]) have no place in a store file", line);
        std::size_t slash = path.find('\\');
        // Without a backslash, slash is npos and the whole path is the root name.
        std::string_view root = path.substr(0, slash);
        bool known = false;
        for (TRegRoot r : {TRegRoot::ClassesRoot, TRegRoot::CurrentUser, TRegRoot::LocalMachine, TRegRoot::Users,
                           TRegRoot::CurrentConfig})
            known = known || SameName(root, RegRootName(r));
        if (!known)
            Fail(FLine, "unknown root key \"" + Printable(root) + "\"", line);
        // Walks the elements between backslashes. Both a\\b and a trailing backslash give an empty
        // element and are refused; a path that names just a root skips the check.
        if (slash != std::string_view::npos) {
            std::string_view rest = path.substr(slash + 1);
            std::size_t start = 0;
            while (true) {
                std::size_t end = rest.find('\\', start);
                if (rest.substr(start, end == std::string_view::npos ? end : end - start).empty())
                    Fail(FLine, "a key path has an empty element", line);
                if (end == std::string_view::npos)
                    break;
                start = end + 1;
            }
        }
        // A key named twice is one key, as an import would make it.
        auto [it, added] = FKeys.try_emplace(Upper(path), doc.Keys.size());
        // The first section decides the spelling and the place in the file; values under a later
        // [hkey_users\a] join those of [HKEY_USERS\A].
        if (added) {
            doc.Keys.push_back({std::string(path), {}});
            FNames.emplace_back();
        }
        return it->second;
    }

    // A quoted text starting at s[0] == '"'; returns the unescaped text and
    // leaves s after the closing quote.
    std::string Quoted(std::string_view& s, std::string_view line) const {
        std::string out;
        std::size_t i = 1;
        for (; i < s.size(); ++i) {
            char c = s[i];
            if (c == '"')
                break;
            if (c == '\\') {
                if (i + 1 >= s.size() || (s[i + 1] != '\\' && s[i + 1] != '"'))
                    Fail(FLine, "a backslash in quotes must be followed by \\ or \"", line);
                c = s[++i];
            }
            out += c;
        }
        // The loop stops at the closing quote; reaching the end of s means there was none.
        if (i >= s.size())
            Fail(FLine, "a quoted text has no closing quote", line);
        s.remove_prefix(i + 1);
        return out;
    }

    // Parses one name=data line and stores it in key. names maps the upper-cased value names of
    // this key to positions in key.Values, and both must grow together.
    void Value(TRegFileKey& key, std::unordered_map<std::string, std::size_t>& names, std::string_view line) {
        std::string_view s = line;
        TRegFileValue value;
        // @ leaves the name empty, which stands for the key's default value. An empty quoted name
        // leads to the same entry, and FormatValue writes either back as @.
        if (s.front() == '@') {
            s.remove_prefix(1);
        } else {
            value.Name = Quoted(s, line);
        }
        s = Trim(s);
        if (s.empty() || s.front() != '=')
            Fail(FLine, "a value name must be followed by =", line);
        s = Trim(s.substr(1));
        if (!s.empty() && s.front() == '"') {
            std::string text = Quoted(s, line);
            if (!Trim(s).empty())
                Fail(FLine, "text follows the closing quote", line);
            value.Type = RegSz;
            // The stored bytes include the closing NUL, as registry string data does: "ab" becomes
            // three bytes. FitsQuotes looks for that NUL when the value is written again.
            value.Bytes = text + '\0';
        } else if (s.substr(0, 6) == "dword:") {
            std::string_view digits = s.substr(6);
            if (digits.size() != 8 || !std::all_of(digits.begin(), digits.end(), [](char c) { return HexDigit(c) >= 0; }))
                Fail(FLine, "dword: needs exactly 8 hexadecimal digits", line);
            // The number is stored lowest byte first, whatever the machine's own byte order:
            // dword:00000102 is 258 and gives the bytes 02 01 00 00. FormatValue reverses this.
            std::uint32_t bits = 0;
            for (char c : digits) bits = bits << 4 | static_cast<std::uint32_t>(HexDigit(c));
            value.Type = RegDword;
            for (int b = 0; b < 4; ++b) value.Bytes += static_cast<char>((bits >> (8 * b)) & 0xFF);
        } else if (s.substr(0, 4) == "hex:" || s.substr(0, 4) == "hex(") {
            std::size_t colon = s.find(':');
            if (s[3] == ':') {
                value.Type = RegBinary;
            } else {
                // Takes the text up to the colon with the bracket still on it: in hex(7): the
                // colon is at 6, so number is "7)". A length below 2 therefore means that no digit
                // was given.
                std::string_view number = s.substr(4, colon == std::string_view::npos ? 0 : colon - 4);
                if (colon == std::string_view::npos || number.size() < 2 || number.back() != ')')
                    Fail(FLine, "hex(<type>): is malformed", line);
                number.remove_suffix(1);
                if (number.size() > 8 || !std::all_of(number.begin(), number.end(), [](char c) { return HexDigit(c) >= 0; }))
                    Fail(FLine, "hex(<type>): needs a type of 1 to 8 hexadecimal digits", line);
                value.Type = 0;
                // At most 8 digits were let through, so the type fits its 32 bits.
                for (char c : number) value.Type = value.Type << 4 | static_cast<std::uint32_t>(HexDigit(c));
            }
            // HexList may read further lines, yet line stays usable for error messages, as it is a
            // view into FText and not into a reused buffer.
            value.Bytes = HexList(s.substr(colon + 1), line);
        } else if (s == "-") {
            Fail(FLine, "value deletions (=-) have no place in a store file", line);
        } else {
            Fail(FLine, "unknown value type: expected \"text\", dword:, hex: or hex(<type>):", line);
        }
        // The position is taken before the push_back below, so it is the one the new value will
        // get. For a repeated name nothing is inserted, and the entry keeps its first spelling and
        // place.
        auto [it, added] = names.try_emplace(Upper(value.Name), key.Values.size());
        if (!added) {
            TRegFileValue& existing = key.Values[it->second];
            existing.Type = value.Type;  // a name given twice: the later one counts, as on import
            existing.Bytes = std::move(value.Bytes);
            return;
        }
        key.Values.push_back(std::move(value));
    }

    // Comma-separated two-digit bytes; a trailing backslash continues the
    // list on the next line.
    std::string HexList(std::string_view first, std::string_view line) {
        std::string joined;
        std::string_view part = Trim(first);
        int startLine = FLine;
        // Joins the continued lines first and splits at commas afterwards. A line "01,\" followed
        // by "  02" becomes "01,02". The comma has to stand before the backslash; without it the
        // digits of the two lines would run together.
        while (!part.empty() && part.back() == '\\') {
            part.remove_suffix(1);
            joined += part;
            std::string_view next;
            if (!NextLine(next))
                Fail(FLine, "the file ends inside a continued hex list (begun on line " + std::to_string(startLine) + ")");
            // Run checks just the lines it fetches itself, so continuation lines need their own
            // check.
            CheckBytes(next);
            part = Trim(next);
        }
        joined += part;
        std::string bytes;
        std::string_view list = Trim(joined);
        // An empty list is valid and makes a value without bytes, which is what FormatValue writes
        // for one.
        if (list.empty())
            return bytes;
        std::size_t start = 0;
        while (true) {
            std::size_t comma = list.find(',', start);
            // Blanks around a byte are allowed, but an empty token is not, so a comma at the end
            // of the list is an error.
            std::string_view token = Trim(list.substr(start, comma == std::string_view::npos ? comma : comma - start));
            if (token.size() != 2 || HexDigit(token[0]) < 0 || HexDigit(token[1]) < 0)
                Fail(FLine, "a hex list must hold two-digit bytes separated by commas", token.empty() ? line : token);
            bytes += static_cast<char>(HexDigit(token[0]) << 4 | HexDigit(token[1]));
            if (comma == std::string_view::npos)
                break;
            start = comma + 1;
        }
        return bytes;
    }

    // The largest size_t, which no index into doc.Keys can reach.
    static constexpr std::size_t NoKey = static_cast<std::size_t>(-1);

    static std::string Upper(std::string_view s) {
        std::string out(s);
        for (char& c : out) c = AsciiUpper(c);
        return out;
    }

    // Text and file name are views and not copies, so both must outlive the parser. What goes into
    // the document is copied out of them.
    std::string_view FText;
    std::string_view FFile;
    // Upper-cased key paths and, per key, value names: duplicates are found
    // in constant time, so a key with many values parses in linear time.
    std::unordered_map<std::string, std::size_t> FKeys;
    // FNames[k] belongs to doc.Keys[k] and maps a value name to its position in that key's Values.
    std::vector<std::unordered_map<std::string, std::size_t>> FNames;
    std::size_t FPos = 0;
    // The number of the line NextLine returned last, counted from 1; 0 before the first.
    int FLine = 0;
    bool FSawText = false;
};

// ---------------------------------------------------------------- formatting

void CheckName(std::string_view name, const char* what) {
    // Values with control characters can be written as hex, but the format has no such form for
    // names: a line feed in one would split its line and the file could not be read back. Tab is
    // allowed, as it is in CheckBytes.
    for (char c : name)
        if (IsControl(static_cast<unsigned char>(c)))
            throw ERegistry(std::string("The registry file cannot hold the ") + what + " \"" + Printable(name) +
                                "\": it contains a control character",
                            RegErrorInvalidData);
}

// The reverse of TParser::Quoted: C:\a is written as "C:\\a". Control characters are not escaped,
// so callers rule them out first with CheckName or FitsQuotes.
std::string QuoteText(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

// A REG_SZ fits "..." when it is one NUL-terminated line of text.
bool FitsQuotes(const TRegFileValue& v) {
    // A string without its closing NUL goes out as hex, because quotes would add a NUL on reading
    // and change the data.
    if (v.Type != RegSz || v.Bytes.empty() || v.Bytes.back() != '\0')
        return false;
    // Leaves out the last byte, the closing NUL. A second NUL or a line break within the text
    // cannot stand in quotes, so such a value takes the hex form too.
    for (std::size_t i = 0; i + 1 < v.Bytes.size(); ++i)
        if (v.Bytes[i] == '\0' || IsControl(static_cast<unsigned char>(v.Bytes[i])))
            return false;
    return true;
}

// Picks the plainest form that reads back to the same type and bytes: quotes, then dword:, then
// hex: for binary data and hex(<type>): for all the rest.
void FormatValue(std::string& out, const TRegFileValue& v) {
    static const char digits[] = "0123456789abcdef";
    std::string line = v.Name.empty() ? std::string("@") : QuoteText(v.Name);
    line += '=';
    if (FitsQuotes(v)) {
        out += line + QuoteText(std::string_view(v.Bytes).substr(0, v.Bytes.size() - 1)) + "\r\n";
        return;
    }
    // Data of type RegDword with any other length falls through to the hex form, since dword: can
    // express exactly four bytes.
    if (v.Type == RegDword && v.Bytes.size() == 4) {
        line += "dword:";
        // From the last byte to the first, as the lowest is stored first: 02 01 00 00 is written
        // 00000102.
        for (int b = 3; b >= 0; --b) {
            auto c = static_cast<unsigned char>(v.Bytes[b]);
            line += digits[c >> 4];
            line += digits[c & 15];
        }
        out += line + "\r\n";
        return;
    }
    if (v.Type == RegBinary) {
        line += "hex:";
    } else {
        char type[16];
        std::snprintf(type, sizeof type, "hex(%x):", static_cast<unsigned>(v.Type));
        line += type;
    }
    for (std::size_t i = 0; i < v.Bytes.size(); ++i) {
        auto c = static_cast<unsigned char>(v.Bytes[i]);
        std::string token{digits[c >> 4], digits[c & 15]};
        if (i + 1 < v.Bytes.size())
            token += ',';
        // The comma is part of the token and stays before the backslash, where HexList needs it. A
        // continuation line holds 2 blanks and 25 tokens of 3 characters, 77 in all, and then the
        // backslash. The first byte stays on the name's line however long the name is.
        if (line.size() + token.size() > WrapColumn && i > 0) {
            out += line + "\\\r\n";
            line = "  ";
        }
        line += token;
    }
    out += line + "\r\n";
}

// ---------------------------------------------------------------- files

class TFd {
public:
    explicit TFd(int fd = -1) : FFd(fd) {}
    ~TFd() { Reset(); }
    // Not copyable, as two owners would close the same descriptor twice.
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return FFd; }
    // Sets -1 after closing, so that a second Reset or the destructor does not close a number the
    // system may have given to another file since.
    void Reset() {
        if (FFd >= 0)
            ::close(FFd);
        FFd = -1;
    }

private:
    int FFd;
};

// Permission errors replace the code the caller chose. BeginUpdate depends on that:
// RegErrorAccessDenied is the one failure from MakeFolders that it lets pass.
[[noreturn]] void IoFail(const std::string& what, const std::filesystem::path& file, int error, long code) {
    if (error == EACCES || error == EPERM || error == EROFS)
        code = RegErrorAccessDenied;
    throw ERegistry("Registry file " + file.string() + ": " + what + ": " + ErrnoText(error), code);
}

// The file's whole text, or "" when it does not exist.
std::string ReadWhole(const std::filesystem::path& file) {
    TFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) {
        // No file yet means no keys yet: the empty text parses to an empty document. A link whose
        // target is missing ends here too.
        if (errno == ENOENT)
            return {};
        IoFail("cannot open", file, errno, RegErrorCantRead);
    }
    std::string text;
    char buffer[65536];
    // Reads until the system reports the end instead of relying on a size asked for earlier. A
    // read interrupted by a signal is simply repeated.
    while (true) {
        ssize_t got = ::read(fd.Get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            IoFail("cannot read", file, errno, RegErrorCantRead);
        }
        if (got == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

void MakeFolders(const std::filesystem::path& folder) {
    if (folder.empty())
        return;
    struct stat st;
    if (::stat(folder.c_str(), &st) == 0)
        return;
    // Parents come first, as mkdir makes one level. The recursion ends at the first folder that
    // exists, or at the empty parent of a relative path.
    MakeFolders(folder.parent_path());
    // Another process may create the folder between the stat and this call, so EEXIST counts as
    // success. Mode 0700 opens new folders to their owner alone.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        IoFail("cannot create the folder " + folder.string(), folder, errno, RegErrorCantWrite);
}

// The file that is really written: symbolic links are followed to their
// final target, so that a link kept in a dotfiles repository stays a link,
// also while it dangles (its target is then created). A relative link is
// taken from the link's own folder, as the system takes it.
std::filesystem::path WriteTarget(const std::filesystem::path& file) {
    constexpr int MaxLinks = 40;  // the system's own limit on Linux
    // ReplaceFileAtomically renames a new file over its target, which would replace a link itself,
    // so the link is resolved beforehand. For /h/registry.reg pointing to dots/reg, the result is
    // /h/dots/reg.
    std::filesystem::path path = file;
    for (int hops = 0; hops < MaxLinks; ++hops) {
        struct stat st;
        // lstat looks at the link and not through it. A path that does not exist is also an
        // answer: that is the file to create.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        std::error_code error;
        std::filesystem::path next = std::filesystem::read_symlink(path, error);
        if (error)
            IoFail("cannot read the symbolic link " + path.string(), file, error.value(), RegErrorCantWrite);
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    IoFail("cannot follow the symbolic links", file, ELOOP, RegErrorCantWrite);
}

// The shared durable-write helpers (platform/Files.h) fail with EFileError;
// the registry layer speaks ERegistry. A lock held too long is a lock
// violation; file permissions refusing the write are "access denied".
[[noreturn]] void RegistryFail(const EFileError& e, long code) {
    // Tested first because a busy lock carries the error number 0, which the permission test would
    // not recognise.
    if (e.Busy())
        code = RegErrorLockViolation;
    else if (e.Error() == EACCES || e.Error() == EPERM || e.Error() == EROFS)
        code = RegErrorAccessDenied;
    throw ERegistry(std::string("Registry file ") + e.what(), code);
}

// Splits and checks a key path below a root; returns "ROOT\a\b".
std::string FullKeyPath(TRegRoot root, std::string_view path) {
    std::string_view rootName = RegRootName(root);
    if (rootName.empty())
        throw ERegistry("Unknown registry root key", RegErrorInvalidHandle);
    if (!path.empty() && path.back() == '\\')
        path.remove_suffix(1);
    std::string full(rootName);
    if (path.empty())
        return full;
    std::size_t start = 0;
    while (true) {
        std::size_t end = path.find('\\', start);
        if (path.substr(start, end == std::string_view::npos ? end : end - start).empty())
            throw ERegistry("Registry key path \"" + std::string(path) + "\" has an empty element",
                            RegErrorInvalidParameter);
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    // Refused here, before the key gets into the cache, where FormatRegFile would reject it and
    // fail the whole commit.
    CheckName(path, "key");
    full += '\\';
    full += path;
    return full;
}

bool KeyExists(const TRegFileDocument& doc, std::string_view full) {
    if (full.find('\\') == std::string_view::npos)
        return true;  // a root always exists
    // A key exists when it has a section or when a listed key lies below it: a section for
    // HKEY_USERS\a\b makes HKEY_USERS\a exist as well. The test for a backslash right after the
    // prefix keeps HKEY_USERS\ab from counting as a child of HKEY_USERS\a.
    for (const TRegFileKey& key : doc.Keys) {
        std::string_view path = key.Path;
        if (SameName(path, full) ||
            (path.size() > full.size() && path[full.size()] == '\\' && SameName(path.substr(0, full.size()), full)))
            return true;
    }
    return false;
}

}  // namespace

// Finds keys that have a section of their own, not parents implied by deeper paths. The pointer
// goes into Keys and is invalid once that vector grows.
TRegFileKey* TRegFileDocument::FindKey(std::string_view path) {
    for (TRegFileKey& key : Keys)
        if (SameName(key.Path, path))
            return &key;
    return nullptr;
}

// The search itself changes nothing, so the cast merely shares the loop; the result is const
// again.
const TRegFileKey* TRegFileDocument::FindKey(std::string_view path) const {
    return const_cast<TRegFileDocument*>(this)->FindKey(path);
}

TRegFileDocument ParseRegFile(std::string_view text, std::string_view fileName) {
    return TParser(text, fileName).Run();
}

// Builds the whole text in memory, so a name that cannot be written throws before CommitUpdate has
// touched the file. Keys and values keep the document's order.
std::string FormatRegFile(const TRegFileDocument& document) {
    std::string out = "REGEDIT4\r\n";
    for (const TRegFileKey& key : document.Keys) {
        CheckName(key.Path, "key");
        out += "\r\n[" + key.Path + "]\r\n";
        for (const TRegFileValue& value : key.Values) {
            CheckName(value.Name, "value name");
            FormatValue(out, value);
        }
    }
    out += "\r\n";
    return out;
}

// The first usable source wins: LEXISHIFT_REGISTRY names the file itself, while XDG_CONFIG_HOME
// and the home folder get a tail. HOME=/h gives /h/.config/lexishift/registry.reg. An empty
// variable counts as unset.
std::filesystem::path DefaultStoreFilePath() {
    if (const char* explicitPath = std::getenv("LEXISHIFT_REGISTRY"); explicitPath && *explicitPath)
        return explicitPath;
    const std::filesystem::path tail = std::filesystem::path("lexishift") / "registry.reg";
    // A relative XDG_CONFIG_HOME is invalid and ignored.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
        return std::filesystem::path(config) / tail;
    const char* home = std::getenv("HOME");
    // Declared outside the block because home may point into its text until the return.
    std::string fromPasswd;
    if (home == nullptr || *home == '\0') {
        struct passwd entry;
        struct passwd* found = nullptr;
        char buffer[4096];
        // getpwuid_r also returns 0 when the user has no entry, and then leaves found null.
        if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
            fromPasswd = found->pw_dir;
        home = fromPasswd.empty() ? nullptr : fromPasswd.c_str();
    }
    if (home == nullptr)
        throw ERegistry("No place for the registry file: set LEXISHIFT_REGISTRY, XDG_CONFIG_HOME or HOME",
                        RegErrorCantOpen);
    return std::filesystem::path(home) / ".config" / tail;
}

std::unique_ptr<TRegistry> CreateDefaultRegistry() {
    return std::make_unique<TRegistryFile>(DefaultStoreFilePath());
}

std::string DefaultRegistryName(std::string_view) {
    // A name for display must not fail because no place for the file can be found, so that case
    // gets a general text.
    try {
        return "the store file " + PathText(DefaultStoreFilePath());
    } catch (const ERegistry&) {
        return "the store file";
    }
}

TRegistryFile::TRegistryFile(std::filesystem::path file) : FFile(std::move(file)) {}

TRegistryFile::~TRegistryFile() = default;

// An open handle stands for a path and not for a position in FCached, so it stays usable when the
// file is read again. The caller gets its own copy of the path.
std::string TRegistryFile::KeyPathOf(TRegKey key) const {
    auto it = FOpenKeys.find(key);
    if (it == FOpenKeys.end())
        throw ERegistry("Registry key handle is not open", RegErrorInvalidHandle);
    return it->second;
}

TRegistryFile::TSnapshot TRegistryFile::Identify(const std::filesystem::path& file) {
    TSnapshot id;
    // Set for a missing file too, so that its absence can be cached and compared like any other
    // state.
    id.Valid = true;
    struct stat st;
    if (::stat(file.c_str(), &st) != 0)
        return id;  // missing (or unreadable: the read that follows reports it)
    id.Exists = true;
    id.Device = st.st_dev;
    id.Inode = st.st_ino;
    id.Size = static_cast<std::uint64_t>(st.st_size);
    // Seconds and nanoseconds in one number: 5 s and 7 ns give 5000000007. Two edits within the
    // same second can thus still be told apart where the file system records finer times.
    id.Modified = std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
    id.Changed = std::int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec;
    return id;
}

const TRegFileDocument& TRegistryFile::Load() {
    // Reading again here would throw away changes that the running update has made but not yet
    // written.
    if (FUpdateDepth > 0)
        return FCached;  // read under the lock when the update began
    // Taken before the read. If the file changes in between, the cache carries the older identity,
    // and the next Load sees the difference and reads again.
    TSnapshot id = Identify(FFile);
    if (!(id.Valid && id == FCachedId)) {
        // Cleared first, so that a failed read or parse leaves no identity behind and the next
        // Load tries again.
        FCachedId = {};
        Adopt(ParseRegFile(ReadWhole(FFile), FFile.string()));
        FCachedId = id;
    }
    return FCached;
}

// Replaces the cache and rebuilds both indexes from it. They hold positions and not pointers, so
// they stay right when the vectors grow; FValueIndex[k] belongs to FCached.Keys[k].
void TRegistryFile::Adopt(TRegFileDocument doc) {
    FCached = std::move(doc);
    FKeyIndex.clear();
    FValueIndex.clear();
    FValueIndex.resize(FCached.Keys.size());
    for (std::size_t k = 0; k < FCached.Keys.size(); ++k) {
        FKeyIndex.emplace(UpperName(FCached.Keys[k].Path), k);
        const auto& values = FCached.Keys[k].Values;
        for (std::size_t v = 0; v < values.size(); ++v) FValueIndex[k].emplace(UpperName(values[v].Name), v);
    }
}

// Knows just the keys with a section of their own. For a key that exists merely as the parent of
// another it gives NoIndex, where KeyExists says true.
std::size_t TRegistryFile::FindKeyIndex(std::string_view full) const {
    auto it = FKeyIndex.find(UpperName(full));
    return it == FKeyIndex.end() ? NoIndex : it->second;
}

std::size_t TRegistryFile::AddKey(std::string full) {
    // Must come before the next line: the size is still the new key's position, and full has not
    // been moved away yet.
    FKeyIndex.emplace(UpperName(full), FCached.Keys.size());
    FCached.Keys.push_back({std::move(full), {}});
    FValueIndex.emplace_back();
    return FCached.Keys.size() - 1;
}

// key must be a valid position, not NoIndex. The pointer goes into the key's Values, so adding a
// value or calling Adopt invalidates it.
TRegFileValue* TRegistryFile::FindValue(std::size_t key, std::string_view name) {
    auto it = FValueIndex[key].find(UpperName(name));
    return it == FValueIndex[key].end() ? nullptr : &FCached.Keys[key].Values[it->second];
}

void TRegistryFile::BeginUpdate(TRegUpdateKind kind) {
    // A nested update joins the outer one and its kind is ignored: a write begun inside a reading
    // update takes no lock, and its changes are dropped with that update.
    if (FUpdateDepth > 0) {
        ++FUpdateDepth;
        return;
    }
    if (kind == TRegUpdateKind::Read) {
        // Has to run while the depth is still 0, as Load does not look at the file once an update
        // is open.
        Load();
        FReading = true;
        FDirty = false;
        FUpdateDepth = 1;
        return;
    }
    // Resolved before locking, so that writers who reach the file through different links use the
    // same lock file beside the real one.
    std::filesystem::path target = WriteTarget(FFile);
    try {
        // The lock file lies in the target's folder, which must therefore exist first.
        MakeFolders(target.parent_path());
        FLock = std::make_unique<TFileLock>(target.string() + ".lock", LockTimeout);
    } catch (const ERegistry& e) {
        if (e.ErrorCode != RegErrorAccessDenied)
            throw;
    } catch (const EFileError& e) {
        // A folder nobody may write to needs no lock: the update can read,
        // and its commit, if it has anything to write, reports the refusal.
        if (e.Busy() || (e.Error() != EACCES && e.Error() != EPERM && e.Error() != EROFS))
            RegistryFail(e, RegErrorCantWrite);
    }
    // Under the lock the cache counts only if the file is still the one it
    // was read from (another writer's rename makes a new inode; an edit in
    // place changes the times): the cache may be a moment old.
    try {
        TSnapshot id = Identify(FFile);
        if (!(id.Valid && id == FCachedId)) {
            FCachedId = {};
            Adopt(ParseRegFile(ReadWhole(target), FFile.string()));
            FCachedId = id;
        }
    } catch (...) {
        // FLock is a member, so the exception alone would not release it, and other writers would
        // stay locked out.
        FLock.reset();
        throw;
    }
    // Set after everything that can throw, so a failed begin leaves the depth at 0 and needs no
    // CommitUpdate or AbandonUpdate.
    FTarget = std::move(target);
    FReading = false;
    FDirty = false;
    FUpdateDepth = 1;
}

void TRegistryFile::CommitUpdate() {
    // Inner commits just count down; the outermost one writes the changes of all of them in a
    // single replacement. A commit without an open update does nothing.
    if (FUpdateDepth == 0 || --FUpdateDepth > 0)
        return;
    // The lock goes whatever happens; a failed write leaves the cache to be
    // read again, as it holds changes that never reached the file.
    std::unique_ptr<TFileLock> lock = std::move(FLock);
    if (!FDirty)
        return;
    FDirty = false;
    if (FReading) {
        FCachedId = {};  // a reading update drops its changes: read the file again
        return;
    }
    try {
        ReplaceFileAtomically(FTarget, FormatRegFile(FCached));
    } catch (const EFileError& e) {
        FCachedId = {};
        RegistryFail(e, RegErrorCantWrite);
    } catch (...) {
        FCachedId = {};
        throw;
    }
    ++FWriteCount;
    // The local lock lives until the return, so the identity is taken before another locking
    // writer can replace the file, and the next Load need not read back what was just written.
    FCachedId = Identify(FFile);
}

void TRegistryFile::AbandonUpdate() noexcept {
    // As in CommitUpdate, the outermost call is the one that ends the update; here nothing is
    // written.
    if (FUpdateDepth == 0 || --FUpdateDepth > 0)
        return;
    if (FDirty)
        FCachedId = {};  // the cache holds what is dropped: read the file again
    FDirty = false;
    FLock.reset();
}

template <class Change>
void TRegistryFile::Modify(Change change) {
    // Runs change on a cache that is up to date and, where a lock could be had, locked. change
    // returns true if it altered the cache. Within an outer update this is a nested step, and the
    // write waits for the outer commit.
    BeginUpdate(TRegUpdateKind::Write);
    try {
        // Raised but not lowered, so a step that changes nothing cannot cancel the write an
        // earlier step of the same update needs.
        if (change())
            FDirty = true;
    } catch (...) {
        AbandonUpdate();
        throw;
    }
    // Stands outside the try because CommitUpdate closes the update itself, even when it throws.
    CommitUpdate();
}

TRegKey TRegistryFile::CreateKey(TRegRoot root, std::string_view path) {
    std::string full = FullKeyPath(root, path);
    // The first look goes without the lock, so opening a key that exists writes nothing and waits
    // for nobody.
    if (!KeyExists(Load(), full))
        Modify([&] {
            // Asked again because another process may have created the key before the lock was
            // taken; BeginUpdate has refreshed the cache by now.
            if (KeyExists(FCached, full))
                return false;
            AddKey(full);
            return true;
        });
    // Handles count up, so opening the same key twice gives two handles that are closed
    // independently.
    TRegKey key = FNextKey++;
    FOpenKeys.emplace(key, std::move(full));
    return key;
}

long TRegistryFile::QueryValue(TRegKey key, std::string_view name, std::uint32_t* type,
                               std::uint8_t* data, std::uint32_t* size) {
    std::string full = KeyPathOf(key);
    if (data != nullptr && size == nullptr)
        throw ERegistry("Registry query with a buffer but no size", RegErrorInvalidParameter);
    Load();
    std::size_t section = FindKeyIndex(full);
    if (section == NoIndex)
        return RegErrorFileNotFound;
    const TRegFileValue* value = FindValue(section, name);
    if (value == nullptr)
        return RegErrorFileNotFound;
    // Filled in before the size is looked at, so the caller learns the type from a size query and
    // from RegErrorMoreData too.
    if (type)
        *type = value->Type;
    auto needed = static_cast<std::uint32_t>(value->Bytes.size());
    // Without a buffer the call asks for the size alone. QueryValueData begins this way and then
    // calls again with a buffer of that size.
    if (data == nullptr) {
        if (size)
            *size = needed;
        return RegSuccess;
    }
    // Nothing is copied into a buffer that is too small: for 3 bytes of data and room for 2, *size
    // becomes 3 and the caller can retry with that.
    if (*size < needed) {
        *size = needed;
        return RegErrorMoreData;
    }
    if (needed)
        std::memcpy(data, value->Bytes.data(), needed);
    *size = needed;
    return RegSuccess;
}

void TRegistryFile::SetValue(TRegKey key, std::string_view name, std::uint32_t type,
                             const std::uint8_t* data, std::uint32_t size) {
    std::string full = KeyPathOf(key);
    if (data == nullptr && size != 0)
        throw ERegistry("Registry write without data", RegErrorInvalidParameter);
    // Checked before anything changes, as FormatRegFile would otherwise refuse the name at commit
    // time, along with all other changes of the update.
    CheckName(name, "value name");
    std::string bytes = size ? std::string(reinterpret_cast<const char*>(data), size) : std::string();
    Modify([&] {
        std::size_t section = FindKeyIndex(full);
        if (section == NoIndex)
            section = AddKey(full);  // deleted by someone else since it was opened: bring it back
        // An existing value keeps the spelling of its name; type and bytes are replaced.
        if (TRegFileValue* value = FindValue(section, name)) {
            if (value->Type == type && value->Bytes == bytes)
                return false;  // unchanged: spare the disk a rewrite
            value->Type = type;
            value->Bytes = bytes;
            return true;
        }
        auto& values = FCached.Keys[section].Values;
        // Recorded before the push_back, while the size is still the position the new value will
        // take.
        FValueIndex[section].emplace(UpperName(name), values.size());
        values.push_back({std::string(name), type, bytes});
        return true;
    });
}

// Forgets the handle and leaves the key itself alone; a handle that is not open is ignored.
void TRegistryFile::CloseKey(TRegKey key) noexcept { FOpenKeys.erase(key); }

// Unlike CreateKey, it writes nothing and reports a missing key as NoRegKey. A malformed path
// still throws, from FullKeyPath.
TRegKey TRegistryFile::OpenKey(TRegRoot root, std::string_view path) {
    std::string full = FullKeyPath(root, path);
    if (!KeyExists(Load(), full))
        return NoRegKey;
    TRegKey key = FNextKey++;
    FOpenKeys.emplace(key, std::move(full));
    return key;
}

}  // namespace lexishift::platform
