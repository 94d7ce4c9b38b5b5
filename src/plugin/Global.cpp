// Global: the plug-in's process-wide state, defined in one place so that it
// is made in a known order at load and torn down in a known order at unload.
// Covered by tests/plugin/PluginProtocolTest.cpp.
#include "plugin/Global.h"

#include "plugin/RuleCache.h"
#include "rules/ChangerList.h"
#include "rules/Options.h"
#include "settings/RegistryUtils.h"

namespace lexishift::Global {
namespace {

// The store is made at load; a failure there (no place for the store file,
// say) must not stop the module from loading, so message 1024 tries again.
std::unique_ptr<TRegistryUtils> MakeSettings() noexcept {
    try {
        return std::make_unique<TRegistryUtils>();
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

bool OptionsAccepted = false;
THostCallback HostCallback = nullptr;
TPluginWord HostData = 0;

TChangerList ChangerList;
TChangerList ChangerBackup;
TRuleCache RuleCache;
std::unique_ptr<TRegistryUtils> Settings = MakeSettings();
std::unique_ptr<TfrmOptions> frmOptions;

void Unload() noexcept {
    // The window goes first, so that no row of it ever carries a destroyed
    // rule; destroying it closes nothing, so nothing is saved and the host
    // hears nothing.
    frmOptions.reset();
    ChangerList.Clear();
    ChangerBackup.Clear();
    RuleCache.Clear();
    Settings.reset();
}

namespace {

// Defined last, so destroyed first: the unload runs before any of the
// objects above goes away.
struct TUnloadAtExit {
    TUnloadAtExit() = default;
    TUnloadAtExit(const TUnloadAtExit&) = delete;
    TUnloadAtExit& operator=(const TUnloadAtExit&) = delete;
    ~TUnloadAtExit() { Unload(); }
} UnloadAtExit;

}  // namespace
}  // namespace lexishift::Global
