// In-memory registry: see RegistryMemory.h.
#include "platform/portable/RegistryMemory.h"

#include <algorithm>
#include <cstring>

namespace lexishift::platform {
namespace {

// Keeps a registry in a map from canonical key path to a list of values. Every path goes through
// CanonicalPath, so finding a key is an exact lookup although case does not matter; value names
// keep their spelling and are searched with SameName. CreateKey and OpenKey hand out numbers bound
// to a canonical path, which QueryValue and SetValue resolve first. Peek, Poke and KeyExists reach
// the same map by path, without an open key and regardless of FailOn. An update copies the map at
// its start and swaps the copy back to undo changes.
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameName(std::string_view a, std::string_view b) {
    // The sizes must match first: std::equal gets no end for b and would read past a shorter one.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return AsciiUpper(x) == AsciiUpper(y); });
}

// Splits on backslashes; an empty element (other than a single trailing
// backslash) is an invalid path, as RegCreateKeyExA reports it.
std::string CanonicalPath(TRegRoot root, std::string_view path) {
    if (RegRootName(root).empty())
        throw ERegistry("Unknown registry root key", RegErrorInvalidHandle);
    if (!path.empty() && path.back() == '\\')
        path.remove_suffix(1);
    // With N as the root's number, Software\Foo becomes N\SOFTWARE\FOO. An empty path gives N
    // alone, the one form without a backslash, which OpenKey relies on.
    std::string result = std::to_string(static_cast<std::uint32_t>(root));
    if (path.empty())
        return result;
    std::size_t start = 0;
    while (true) {
        std::size_t end = path.find('\\', start);
        std::string_view part = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (part.empty())
            throw ERegistry("Registry key path \"" + std::string(path) + "\" has an empty element",
                            RegErrorInvalidParameter);
        result += '\\';
        for (char c : part) result += AsciiUpper(c);
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return result;
}

}  // namespace

// A code stays in force for every later call of that kind until it is replaced; RegSuccess turns
// the failure off.
void TRegistryMemory::FailOn(TFailOp op, long code) {
    switch (op) {
        case TFailOp::CreateKey: FFailCreate = code; break;
        case TFailOp::QueryValue: FFailQuery = code; break;
        case TFailOp::SetValue: FFailSet = code; break;
    }
}

std::optional<TRegData> TRegistryMemory::Peek(TRegRoot root, std::string_view path, std::string_view name) const {
    auto key = FKeys.find(CanonicalPath(root, path));
    if (key == FKeys.end())
        return std::nullopt;
    for (const TValue& value : key->second)
        if (SameName(value.Name, name))
            return value.Data;
    return std::nullopt;
}

void TRegistryMemory::Poke(TRegRoot root, std::string_view path, std::string_view name, TRegData data) {
    std::string canonical = CanonicalPath(root, path);
    // Parents exist whenever a child does.
    for (std::size_t pos = canonical.find('\\'); pos != std::string::npos; pos = canonical.find('\\', pos + 1))
        FKeys.try_emplace(canonical.substr(0, pos));
    auto& values = FKeys[canonical];
    for (TValue& value : values)
        if (SameName(value.Name, name)) {
            value.Data = std::move(data);
            return;
        }
    values.push_back({std::string(name), std::move(data)});
}

bool TRegistryMemory::KeyExists(TRegRoot root, std::string_view path) const {
    return FKeys.count(CanonicalPath(root, path)) != 0;
}

TRegKey TRegistryMemory::CreateKey(TRegRoot root, std::string_view path) {
    if (FFailCreate != RegSuccess)
        throw ERegistry("Registry key \"" + std::string(path) + "\" cannot be opened", FFailCreate);
    std::string canonical = CanonicalPath(root, path);
    // For N\A\B this adds N and then N\A. try_emplace leaves the values of an existing key alone.
    for (std::size_t pos = canonical.find('\\'); pos != std::string::npos; pos = canonical.find('\\', pos + 1))
        FKeys.try_emplace(canonical.substr(0, pos));
    FKeys.try_emplace(canonical);
    TRegKey key = FNextKey++;
    FOpenKeys.emplace(key, canonical);
    return key;
}

long TRegistryMemory::QueryValue(TRegKey key, std::string_view name, std::uint32_t* type,
                                 std::uint8_t* data, std::uint32_t* size) {
    auto open = FOpenKeys.find(key);
    if (open == FOpenKeys.end())
        throw ERegistry("Registry key handle is not open", RegErrorInvalidHandle);
    if (FFailQuery != RegSuccess)
        throw ERegistry("Registry value \"" + std::string(name) + "\" cannot be read", FFailQuery);
    // Checked here because the copy below dereferences size whenever data is given.
    if (data != nullptr && size == nullptr)
        throw ERegistry("Registry query with a buffer but no size", RegErrorInvalidParameter);
    auto& values = FKeys[open->second];
    auto found = std::find_if(values.begin(), values.end(), [&](const TValue& v) { return SameName(v.Name, name); });
    if (found == values.end())
        return RegErrorFileNotFound;
    const std::string& bytes = found->Data.Bytes;
    if (type)
        *type = found->Data.Type;
    if (data == nullptr) {
        if (size)
            *size = static_cast<std::uint32_t>(bytes.size());
        return RegSuccess;
    }
    // Nothing is copied into a short buffer: 4 bytes offered for a 10-byte value return
    // RegErrorMoreData with *size set to 10. The type has been stored by then.
    if (*size < bytes.size()) {
        *size = static_cast<std::uint32_t>(bytes.size());
        return RegErrorMoreData;
    }
    if (!bytes.empty())
        std::memcpy(data, bytes.data(), bytes.size());
    *size = static_cast<std::uint32_t>(bytes.size());
    return RegSuccess;
}

void TRegistryMemory::SetValue(TRegKey key, std::string_view name, std::uint32_t type,
                               const std::uint8_t* data, std::uint32_t size) {
    auto open = FOpenKeys.find(key);
    if (open == FOpenKeys.end())
        throw ERegistry("Registry key handle is not open", RegErrorInvalidHandle);
    if (FFailSet != RegSuccess)
        throw ERegistry("Registry value \"" + std::string(name) + "\" cannot be written", FFailSet);
    if (data == nullptr && size != 0)
        throw ERegistry("Registry write without data", RegErrorInvalidParameter);
    // Counted after the checks, so refused writes do not count; overwriting an existing value
    // does.
    ++FSetCount;
    // data may be null when size is 0, so the string is built from the pointer only for a nonzero
    // size.
    TRegData value{type, size ? std::string(reinterpret_cast<const char*>(data), size) : std::string()};
    auto& values = FKeys[open->second];
    for (TValue& existing : values)
        if (SameName(existing.Name, name)) {
            existing.Data = std::move(value);
            return;
        }
    values.push_back({std::string(name), std::move(value)});
}

void TRegistryMemory::CloseKey(TRegKey key) noexcept { FOpenKeys.erase(key); }

TRegKey TRegistryMemory::OpenKey(TRegRoot root, std::string_view path) {
    if (FFailCreate != RegSuccess)
        throw ERegistry("Registry key \"" + std::string(path) + "\" cannot be opened", FFailCreate);
    std::string canonical = CanonicalPath(root, path);
    // A root opens even if nothing was stored under it; any other absent key gives NoRegKey and is
    // not created.
    if (FKeys.count(canonical) == 0 && canonical.find('\\') != std::string::npos)
        return NoRegKey;
    TRegKey key = FNextKey++;
    FOpenKeys.emplace(key, canonical);
    return key;
}

void TRegistryMemory::BeginUpdate(TRegUpdateKind kind) {
    // A nested update only raises the depth; its kind is ignored and the outermost one decides.
    if (FUpdateDepth > 0) {
        ++FUpdateDepth;
        return;
    }
    FBeforeUpdate = FKeys;
    FReading = kind == TRegUpdateKind::Read;
    FUpdateDepth = 1;
}

void TRegistryMemory::CommitUpdate() {
    // Does nothing without an open update, and an inner commit only lowers the depth.
    if (FUpdateDepth == 0 || --FUpdateDepth > 0)
        return;
    if (FReading)
        FKeys.swap(FBeforeUpdate);  // a reading update keeps nothing
    FBeforeUpdate.clear();
}

void TRegistryMemory::AbandonUpdate() noexcept {
    // Only the outermost call restores the copy. Key numbers opened meanwhile stay open, since
    // FOpenKeys is not part of it.
    if (FUpdateDepth > 0 && --FUpdateDepth == 0) {
        FKeys.swap(FBeforeUpdate);
        FBeforeUpdate.clear();
    }
}

}  // namespace lexishift::platform
