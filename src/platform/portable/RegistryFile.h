// The portable registry: one per-user text file in the registry export
// format "REGEDIT4", so a user can read it, diff it and import it into a
// real registry:
//
//   REGEDIT4
//
//   [HKEY_CURRENT_USER\Software\Pemrose\Kelvane\v4\Plugins\Lexishift]
//   "TotChanger"=dword:00000002
//   "Mask0001"="^(\\d+) \"(.*)\""        text: only \\ and \" are escaped
//   "Path"=hex(2):25,54,4d,50,25,00      REG_EXPAND_SZ as bytes
//   "Raw"=hex:01,02,03                   REG_BINARY
//   "Other"=hex(7):61,00,00              any other type: hex(<type in hex>):
//   @="default value"                    the key's unnamed value
//
// Lines end in CR LF when written; LF alone is accepted. Long hex lists wrap
// with a trailing backslash. A text that "..." cannot hold (no single final
// NUL, an inner NUL, a line break) is written as hex(1):. Lines starting with
// ';' are comments; they are accepted and not kept.
//
// Durability and sharing (through platform/Files.h, as the rename journal):
//   - every change rewrites the whole file atomically: a temporary file in the
//     same folder is written and flushed, renamed over the old file, and the
//     folder is flushed; a crash or kill leaves the old or the new content;
//   - an update (Registry.h) reads the file once under the lock, keeps its
//     changes in memory and writes them in one such rewrite at its commit;
//     a change made outside an update is an update of its own;
//   - every update holds an exclusive lock on "<file>.lock" beside the file
//     (waiting up to 10 s for another writer), so concurrent writers in
//     several processes lose nothing. Where the lock cannot be created (a
//     read-only folder) the update goes on without it: nothing can be
//     written there, and the commit reports that;
//     reads outside an update take no lock (a rename is atomic) and never
//     write; a reading update reads the file once and keeps to that;
//   - a symbolic link (a store kept in a dotfiles repository, say) is
//     followed, through any chain of links, and its final target is what
//     is written, created if the link dangles; the link stays a link;
//   - a file that cannot be parsed is never written: every operation on it
//     throws ERegistry(RegErrorBadDb) naming the file and the line;
//   - keys and values the store does not touch keep their meaning (their
//     order, types and data; comments and spacing are not kept).
// Key and value names compare case-insensitively (ASCII), as in the registry;
// a name keeps the spelling it was created with.
// POSIX only. Covered by tests/settings/RegistryFileTest.cpp.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <string_view>
#include <vector>

#include "platform/Registry.h"

namespace lexishift::platform {

class TFileLock;

// One value of a store file.
struct TRegFileValue {
    std::string Name;  // "" for the unnamed value (@)
    std::uint32_t Type = RegNone;
    std::string Bytes;  // raw data
};

// One [section]: a key and its values, in file order.
struct TRegFileKey {
    std::string Path;  // full path with root name: "HKEY_CURRENT_USER\Software\..."
    std::vector<TRegFileValue> Values;
};

// A whole store file, sections in file order.
struct TRegFileDocument {
    std::vector<TRegFileKey> Keys;

    // Case-insensitive lookups; nullptr when absent.
    TRegFileKey* FindKey(std::string_view path);
    const TRegFileKey* FindKey(std::string_view path) const;
};

// Parses REGEDIT4 text. An empty (or blank) text is an empty document.
// Anything else that is not a well-formed store file throws
// ERegistry(RegErrorBadDb) with a message "<fileName>, line <n>: <what>".
TRegFileDocument ParseRegFile(std::string_view text, std::string_view fileName);

// Formats a document as REGEDIT4 text; ParseRegFile gives it back.
// Throws ERegistry(RegErrorInvalidData) for a name the format cannot hold.
std::string FormatRegFile(const TRegFileDocument& document);

// Where the default store lives: $LEXISHIFT_REGISTRY if set and not empty,
// else $XDG_CONFIG_HOME/lexishift/registry.reg (if that is an absolute path),
// else $HOME/.config/lexishift/registry.reg (HOME, else the password database).
// Throws ERegistry(RegErrorCantOpen) when none can be determined.
std::filesystem::path DefaultStoreFilePath();

class TRegistryFile : public TRegistry {
public:
    // The file and its folders need not exist; missing folders are created
    // by the first change.
    explicit TRegistryFile(std::filesystem::path file);
    ~TRegistryFile() override;

    const std::filesystem::path& FilePath() const { return FFile; }
    // Number of keys opened and not yet closed.
    std::size_t OpenKeyCount() const { return FOpenKeys.size(); }

    TRegKey CreateKey(TRegRoot root, std::string_view path) override;
    long QueryValue(TRegKey key, std::string_view name, std::uint32_t* type,
                    std::uint8_t* data, std::uint32_t* size) override;
    void SetValue(TRegKey key, std::string_view name, std::uint32_t type,
                  const std::uint8_t* data, std::uint32_t size) override;
    void CloseKey(TRegKey key) noexcept override;
    TRegKey OpenKey(TRegRoot root, std::string_view path) override;
    void BeginUpdate(TRegUpdateKind kind) override;
    void CommitUpdate() override;
    void AbandonUpdate() noexcept override;

    // How often this object has rewritten the file.
    std::size_t WriteCount() const { return FWriteCount; }

private:
    std::string KeyPathOf(TRegKey key) const;
    // The parsed file: in an update the one read under the lock; otherwise
    // re-read only when the file's identity (device, inode, size, change
    // times) differs from the last read.
    const TRegFileDocument& Load();
    // Runs change (true: it changed FCached) as an update of its own, or as
    // part of the update that is open.
    template <class Change> void Modify(Change change);
    // FCached and its indexes.
    void Adopt(TRegFileDocument doc);
    std::size_t FindKeyIndex(std::string_view full) const;  // NoIndex when absent
    std::size_t AddKey(std::string full);
    TRegFileValue* FindValue(std::size_t key, std::string_view name);
    static constexpr std::size_t NoIndex = static_cast<std::size_t>(-1);

    struct TSnapshot {
        bool Valid = false;
        bool Exists = false;
        std::uint64_t Device = 0, Inode = 0, Size = 0;
        std::int64_t Modified = 0, Changed = 0;  // nanoseconds
        bool operator==(const TSnapshot&) const = default;
    };
    static TSnapshot Identify(const std::filesystem::path& file);

    std::filesystem::path FFile;
    TSnapshot FCachedId;
    TRegFileDocument FCached;
    // Upper-cased key paths and, per key, value names, to their indexes in
    // FCached: a load of many rules in one update stays linear.
    std::unordered_map<std::string, std::size_t> FKeyIndex;
    std::vector<std::unordered_map<std::string, std::size_t>> FValueIndex;
    int FUpdateDepth = 0;
    bool FReading = false;                // the open update is a reading one
    bool FDirty = false;                  // FCached holds changes not yet written
    std::filesystem::path FTarget;        // the file an open update writes
    std::unique_ptr<TFileLock> FLock;     // held while an update is open
    std::size_t FWriteCount = 0;
    std::map<TRegKey, std::string> FOpenKeys;  // key -> full path with root name
    TRegKey FNextKey = 1;
};

}  // namespace lexishift::platform
