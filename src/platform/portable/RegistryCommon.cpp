// Parts of the registry layer shared by every implementation: root names and
// the size-then-data query loop.
#include <string>

#include "platform/Registry.h"

namespace lexishift::platform {

std::string_view RegRootName(TRegRoot root) {
    switch (root) {
        case TRegRoot::ClassesRoot: return "HKEY_CLASSES_ROOT";
        case TRegRoot::CurrentUser: return "HKEY_CURRENT_USER";
        case TRegRoot::LocalMachine: return "HKEY_LOCAL_MACHINE";
        case TRegRoot::Users: return "HKEY_USERS";
        case TRegRoot::CurrentConfig: return "HKEY_CURRENT_CONFIG";
    }
    return {};
}

std::optional<TRegData> QueryValueData(TRegistry& registry, TRegKey key, std::string_view name) {
    std::uint32_t type = RegNone;
    std::uint32_t size = 0;
    if (registry.QueryValue(key, name, &type, nullptr, &size) == RegErrorFileNotFound)
        return std::nullopt;
    // Another writer may change the value between the two calls: retry a few
    // times with the size it reports, then give up rather than loop forever.
    for (int attempt = 0; attempt < 8; ++attempt) {
        TRegData result;
        result.Bytes.resize(size);
        std::uint32_t got = size;
        auto* buffer = reinterpret_cast<std::uint8_t*>(result.Bytes.data());
        // A zero-sized value still needs a non-null buffer to read data, not size.
        std::uint8_t none = 0;
        long status = registry.QueryValue(key, name, &type, size ? buffer : &none, &got);
        if (status == RegErrorFileNotFound)
            return std::nullopt;
        if (status == RegSuccess) {
            result.Bytes.resize(got);
            result.Type = type;
            return result;
        }
        if (status != RegErrorMoreData)
            throw ERegistry("Registry value \"" + std::string(name) + "\" could not be read", status);
        size = got;
    }
    throw ERegistry("Registry value \"" + std::string(name) + "\" keeps changing while it is read",
                    RegErrorCantRead);
}

}  // namespace lexishift::platform
