// The settings store: see RegistryUtils.h. Every operation opens its key
// through a TRegKeyGuard, so the key is closed on every path out, errors
// included, and the next operation resolves its path from the root again.
#include "settings/RegistryUtils.h"

namespace lexishift {
namespace {

using platform::TRegData;

std::string TypeName(std::uint32_t type) {
    switch (type) {
        case platform::RegNone: return "REG_NONE";
        case platform::RegSz: return "REG_SZ";
        case platform::RegExpandSz: return "REG_EXPAND_SZ";
        case platform::RegBinary: return "REG_BINARY";
        case platform::RegDword: return "REG_DWORD";
        case platform::RegDwordBigEndian: return "REG_DWORD_BIG_ENDIAN";
        case platform::RegLink: return "REG_LINK";
        case platform::RegMultiSz: return "REG_MULTI_SZ";
        case platform::RegQword: return "REG_QWORD";
    }
    return "type " + std::to_string(type);
}

std::string Describe(std::string_view name, const std::string& keyPath) {
    return "Registry value \"" + std::string(name) + "\" in HKEY_CURRENT_USER\\" + keyPath;
}

int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

TRegData TextData(std::string_view text) {
    TRegData data{platform::RegSz, std::string(text)};
    data.Bytes.push_back('\0');  // the NUL is part of a REG_SZ's data
    return data;
}

TRegData NumberData(std::int32_t number) {
    auto bits = static_cast<std::uint32_t>(number);
    TRegData data{platform::RegDword, std::string(4, '\0')};
    for (int b = 0; b < 4; ++b) data.Bytes[b] = static_cast<char>((bits >> (8 * b)) & 0xFF);
    return data;
}

void Set(platform::TRegistry& registry, platform::TRegKey key, std::string_view name, const TRegData& data) {
    registry.SetValue(key, name, data.Type, reinterpret_cast<const std::uint8_t*>(data.Bytes.data()),
                      static_cast<std::uint32_t>(data.Bytes.size()));
}

// A 4-byte REG_DWORD as a signed number; std::nullopt for anything else (the
// typed read fails and the caller converts).
std::optional<std::int32_t> AsNumber(const TRegData& value) {
    if (value.Type != platform::RegDword || value.Bytes.size() != 4)
        return std::nullopt;
    const auto* b = reinterpret_cast<const unsigned char*>(value.Bytes.data());
    std::uint32_t bits = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
    return static_cast<std::int32_t>(bits);
}

}  // namespace

std::optional<std::int32_t> ParseStoredInt(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size() && text[pos] == ' ') ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    int base = 10;
    if (pos < text.size() && (text[pos] == '$' || text[pos] == 'x' || text[pos] == 'X')) {
        base = 16;
        ++pos;
    } else if (pos + 1 < text.size() && text[pos] == '0' && (text[pos + 1] == 'x' || text[pos + 1] == 'X')) {
        base = 16;
        pos += 2;
    }
    if (pos == text.size())
        return std::nullopt;  // "", "-", "$", "0x": no digits
    // The magnitude may reach 2^31 for a negative number.
    const std::int64_t limit = negative ? std::int64_t{1} << 31 : (std::int64_t{1} << 31) - 1;
    std::int64_t magnitude = 0;
    for (; pos < text.size(); ++pos) {
        int digit = DigitValue(text[pos]);
        if (digit >= base)
            return std::nullopt;  // a stray character, trailing spaces included
        magnitude = magnitude * base + digit;
        if (magnitude > limit)
            return std::nullopt;  // does not fit
    }
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

TRegistryUtils::TRegistryUtils() : TRegistryUtils(platform::CreateDefaultRegistry()) {}

TRegistryUtils::TRegistryUtils(std::unique_ptr<platform::TRegistry> registry)
    : FOwned(std::move(registry)), FRegistry(FOwned.get()) {}

TRegistryUtils::TRegistryUtils(platform::TRegistry& registry) : FRegistry(&registry) {}

TRegistryUtils::~TRegistryUtils() = default;

std::string TRegistryUtils::SplitValuePath(std::string_view path) {
    std::size_t slash = path.rfind('\\');
    if (slash == std::string_view::npos) {
        FSubPath.clear();
        return std::string(path);
    }
    FSubPath = "\\" + std::string(path.substr(0, slash));
    return std::string(path.substr(slash + 1));
}

std::string TRegistryUtils::ResolveKeyPath() const {
    std::string keyPath(PluginKeyPath);
    std::string_view sub = FSubPath;
    // Each leading "\.." climbs one key. The test is on the three characters
    // alone, so "\..x" climbs too and leaves "x" to be appended.
    while (sub.substr(0, 3) == "\\..") {
        sub.remove_prefix(3);
        std::size_t slash = keyPath.rfind('\\');
        if (slash != std::string::npos)
            keyPath.resize(slash);
    }
    keyPath += sub;
    return keyPath;
}

// The key is created if missing. A key that cannot be opened throws here, so
// no read or write ever runs on a key that is not open.
platform::TRegKey TRegistryUtils::OpenPluginKey(std::string_view path, std::string& valueName) {
    valueName = SplitValuePath(path);
    if (FReadOnly)
        return FRegistry->OpenKey(platform::TRegRoot::CurrentUser, ResolveKeyPath());
    return FRegistry->CreateKey(platform::TRegRoot::CurrentUser, ResolveKeyPath());
}

TRegData TRegistryUtils::Fetch(std::string_view path, const TRegData& fallback) {
    std::string name;
    platform::TRegKeyGuard key(*FRegistry, OpenPluginKey(path, name));
    if (key.Key() == platform::NoRegKey)
        return fallback;  // read-only, and the key does not exist
    if (auto value = platform::QueryValueData(*FRegistry, key.Key(), name))
        return std::move(*value);
    if (FReadOnly)
        return fallback;
    try {
        Set(*FRegistry, key.Key(), name, fallback);
    } catch (const platform::ERegistry& e) {
        // A store that may not be written (a read-only file or key) still
        // reads: the default is given as it would have been stored.
        if (e.ErrorCode == platform::RegErrorAccessDenied)
            return fallback;
        throw;
    }
    auto value = platform::QueryValueData(*FRegistry, key.Key(), name);
    if (!value)
        throw platform::ERegistry(Describe(name, ResolveKeyPath()) + " vanished after it was written",
                                  platform::RegErrorCantRead);
    return std::move(*value);
}

std::string TRegistryUtils::ReadStr(std::string_view path, std::string_view defaultText) {
    TRegData value = Fetch(path, TextData(defaultText));
    if (value.Type != platform::RegSz && value.Type != platform::RegExpandSz) {
        std::string name = SplitValuePath(path);
        throw ESettings(Describe(name, ResolveKeyPath()) + " is " + TypeName(value.Type) + ", not text",
                        ESettings::TKind::WrongType);
    }
    std::string& text = value.Bytes;
    std::size_t nul = text.find('\0');
    if (nul != std::string::npos)
        text.resize(nul);
    return std::move(text);
}

std::int32_t TRegistryUtils::ReadInt(std::string_view path, std::int32_t defaultNumber) {
    std::optional<std::int32_t> number = AsNumber(Fetch(path, NumberData(defaultNumber)));
    if (number)
        return *number;
    // Not a number: convert a text once and store the number in its place.
    std::string text = ReadStr(path, "");
    if (text == "True")
        number = 1;
    else if (text == "False")
        number = 0;
    else
        number = ParseStoredInt(text);
    if (!number) {
        std::string name = SplitValuePath(path);
        throw ESettings(Describe(name, ResolveKeyPath()) + " holds the text \"" + text + "\", which is no number",
                        ESettings::TKind::Conversion);
    }
    if (!FReadOnly)
        WriteInt(path, *number);
    return *number;
}

bool TRegistryUtils::ReadBool(std::string_view path, bool defaultFlag) {
    std::optional<std::int32_t> number = AsNumber(Fetch(path, NumberData(defaultFlag ? 1 : 0)));
    if (number)
        return *number != 0;
    bool flag = ReadStr(path, "") == "True";
    if (!FReadOnly)
        WriteBool(path, flag);
    return flag;
}

void TRegistryUtils::WriteStr(std::string_view path, std::string_view text) {
    if (FReadOnly)
        RefuseWrite(path);
    std::string name;
    platform::TRegKeyGuard key(*FRegistry, OpenPluginKey(path, name));
    Set(*FRegistry, key.Key(), name, TextData(text));
}

void TRegistryUtils::WriteInt(std::string_view path, std::int32_t number) {
    if (FReadOnly)
        RefuseWrite(path);
    std::string name;
    platform::TRegKeyGuard key(*FRegistry, OpenPluginKey(path, name));
    Set(*FRegistry, key.Key(), name, NumberData(number));
}

void TRegistryUtils::RefuseWrite(std::string_view path) {
    std::string name = SplitValuePath(path);
    throw platform::ERegistry(Describe(name, ResolveKeyPath()) + " cannot be written: the store is open for reading only",
                              platform::RegErrorAccessDenied);
}

void TRegistryUtils::WriteBool(std::string_view path, bool flag) { WriteInt(path, flag ? 1 : 0); }

}  // namespace lexishift
