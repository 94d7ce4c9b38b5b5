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

void SetText(platform::TRegistry& registry, platform::TRegKey key, std::string_view name, std::string_view text) {
    std::string data(text);
    data.push_back('\0');  // the NUL is part of a REG_SZ's data
    registry.SetValue(key, name, platform::RegSz, reinterpret_cast<const std::uint8_t*>(data.data()),
                      static_cast<std::uint32_t>(data.size()));
}

void SetNumber(platform::TRegistry& registry, platform::TRegKey key, std::string_view name, std::int32_t number) {
    auto bits = static_cast<std::uint32_t>(number);
    const std::uint8_t data[4] = {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
                                  static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
    registry.SetValue(key, name, platform::RegDword, data, 4);
}

// A 4-byte REG_DWORD as a signed number; std::nullopt for anything else (the
// typed read fails and the caller converts).
std::optional<std::int32_t> AsNumber(const std::optional<TRegData>& value) {
    if (!value || value->Type != platform::RegDword || value->Bytes.size() != 4)
        return std::nullopt;
    const auto* b = reinterpret_cast<const unsigned char*>(value->Bytes.data());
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
    return FRegistry->CreateKey(platform::TRegRoot::CurrentUser, ResolveKeyPath());
}

std::string TRegistryUtils::ReadStr(std::string_view path, std::string_view defaultText) {
    std::string name;
    platform::TRegKeyGuard key(*FRegistry, OpenPluginKey(path, name));
    auto value = platform::QueryValueData(*FRegistry, key.Key(), name);
    if (!value) {
        SetText(*FRegistry, key.Key(), name, defaultText);
        value = platform::QueryValueData(*FRegistry, key.Key(), name);
        if (!value)
            throw platform::ERegistry(Describe(name, ResolveKeyPath()) + " vanished after it was written",
                                      platform::RegErrorCantRead);
    }
    if (value->Type != platform::RegSz && value->Type != platform::RegExpandSz)
        throw ESettings(Describe(name, ResolveKeyPath()) + " is " + TypeName(value->Type) + ", not text",
                        ESettings::TKind::WrongType);
    std::string& text = value->Bytes;
    std::size_t nul = text.find('\0');
    if (nul != std::string::npos)
        text.resize(nul);
    return std::move(text);
}

std::int32_t TRegistryUtils::ReadInt(std::string_view path, std::int32_t defaultNumber) {
    std::optional<std::int32_t> number;
    {
        std::string name;
        platform::TRegKeyGuard key(*FRegistry, OpenPluginKey(path, name));
        if (!platform::QueryValueData(*FRegistry, key.Key(), name))
            SetNumber(*FRegistry, key.Key(), name, defaultNumber);
        number = AsNumber(platform::QueryValueData(*FRegistry, key.Key(), name));
    }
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
    WriteInt(path, *number);
    return *number;
}

bool TRegistryUtils::ReadBool(std::string_view path, bool defaultFlag) {
    std::optional<std::int32_t> number;
    {
        std::string name;
        platform::TRegKeyGuard key(*FRegistry, OpenPluginKey(path, name));
        if (!platform::QueryValueData(*FRegistry, key.Key(), name))
            SetNumber(*FRegistry, key.Key(), name, defaultFlag ? 1 : 0);
        number = AsNumber(platform::QueryValueData(*FRegistry, key.Key(), name));
    }
    if (number)
        return *number != 0;
    bool flag = ReadStr(path, "") == "True";
    WriteBool(path, flag);
    return flag;
}

void TRegistryUtils::WriteStr(std::string_view path, std::string_view text) {
    std::string name;
    platform::TRegKeyGuard key(*FRegistry, OpenPluginKey(path, name));
    SetText(*FRegistry, key.Key(), name, text);
}

void TRegistryUtils::WriteInt(std::string_view path, std::int32_t number) {
    std::string name;
    platform::TRegKeyGuard key(*FRegistry, OpenPluginKey(path, name));
    SetNumber(*FRegistry, key.Key(), name, number);
}

void TRegistryUtils::WriteBool(std::string_view path, bool flag) { WriteInt(path, flag ? 1 : 0); }

}  // namespace lexishift
