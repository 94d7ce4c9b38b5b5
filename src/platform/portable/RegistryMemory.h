// A registry held in memory, with the same contract as the real one (see
// Registry.h): for tests, and for tools that must not touch the user's store.
// It counts open keys and can be told to fail, so tests can show that a
// failed operation leaves no key open.
// Covered by tests/settings/RegistryUtilsTest.cpp (the backend table).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Registry.h"

namespace lexishift::platform {

class TRegistryMemory : public TRegistry {
public:
    // Makes the next calls of one kind throw ERegistry(code) until cleared
    // with RegSuccess: CreateKey (the key cannot be opened), QueryValue
    // (other than the two status results), SetValue (a refused write).
    enum class TFailOp { CreateKey, QueryValue, SetValue };
    void FailOn(TFailOp op, long code);

    std::size_t OpenKeyCount() const { return FOpenKeys.size(); }
    std::size_t SetValueCount() const { return FSetCount; }

    // Direct access for tests, bypassing open keys. path is the full path
    // without root ("Software\..."); names compare case-insensitively.
    std::optional<TRegData> Peek(TRegRoot root, std::string_view path, std::string_view name) const;
    void Poke(TRegRoot root, std::string_view path, std::string_view name, TRegData data);
    bool KeyExists(TRegRoot root, std::string_view path) const;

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

    // Depth of the updates now open (0: none).
    int UpdateDepth() const { return FUpdateDepth; }

private:
    struct TValue {
        std::string Name;
        TRegData Data;
    };
    // Keyed by "<root number>\<upper-cased path>".
    std::map<std::string, std::vector<TValue>> FKeys;
    std::map<TRegKey, std::string> FOpenKeys;
    TRegKey FNextKey = 1;
    std::size_t FSetCount = 0;
    long FFailCreate = RegSuccess;
    long FFailQuery = RegSuccess;
    long FFailSet = RegSuccess;
    int FUpdateDepth = 0;
    bool FReading = false;
    std::map<std::string, std::vector<TValue>> FBeforeUpdate;  // restored by an abandoned update
};

}  // namespace lexishift::platform
