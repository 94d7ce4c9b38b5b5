// The message protocol of PluginMain (see PluginMain.h for the table). Every
// message is handled under a guard: no exception reaches the host.
// Covered by tests/plugin/PluginProtocolTest.cpp.
#include "plugin/PluginMain.h"

#include "platform/ui/Forms.h"
#include "plugin/RenamePass.h"
#include "rules/ChangerList.h"
#include "rules/Options.h"
#include "settings/RegistryUtils.h"

namespace lexishift {
namespace {

TPluginWord AcceptedAsResult() { return Global::OptionsAccepted ? 1 : 0; }

void NotifyHostOfActivation() {
    if (Global::HostCallback) Global::HostCallback(HostCodeActivation, Global::HostData);
}

void CreateOptionsWindow() {
    try {
        if (!Global::Settings) Global::Settings = std::make_unique<TRegistryUtils>();
        Global::frmOptions = std::make_unique<TfrmOptions>(TOptionsContext{
            Global::ChangerList, Global::ChangerBackup, *Global::Settings, Global::OptionsAccepted,
            NotifyHostOfActivation,
            // The tester shows what message 1034 would make of a name.
            [](std::string_view name) { return RenameThroughRules(Global::ChangerList, name); }});
    } catch (...) {
        // No window, and no rules half loaded; a later 1024 tries again.
        Global::frmOptions.reset();
        Global::ChangerList.Clear();
        Global::ChangerBackup.Clear();
    }
}

// 1024 start-up: WParam host callback, LParam host data; returns 0.
TPluginWord Startup(TPluginWord wParam, TPluginWord lParam) {
    Global::HostCallback = reinterpret_cast<THostCallback>(wParam);
    Global::HostData = lParam;
    TPluginWord owner = Global::HostCallback ? Global::HostCallback(HostCodeOwnerWindow, 0) : 0;
    ui::SetApplicationHandle(static_cast<ui::TWindowHandle>(owner));
    Global::OptionsAccepted = false;
    // A repeated 1024 keeps the window it made and the rules it holds.
    if (!Global::frmOptions) CreateOptionsWindow();
    return 0;
}

void CloseIfVisible() {
    if (Global::frmOptions && Global::frmOptions->Visible()) Global::frmOptions->Close();
}

// 1025 deactivate: flag cleared, then a visible window closed; returns 0.
TPluginWord Deactivate() {
    Global::OptionsAccepted = false;
    CloseIfVisible();
    return 0;
}

// 1028 options: WParam != 0 shows the window modally, 0 closes it and clears
// the flag; returns the flag.
TPluginWord Options(TPluginWord wParam) {
    if (wParam != 0) {
        if (Global::frmOptions) Global::frmOptions->ShowModal();
    } else {
        try {
            CloseIfVisible();
        } catch (...) {
            Global::OptionsAccepted = false;  // deactivated even if saving the placement failed
            throw;
        }
        Global::OptionsAccepted = false;
    }
    return AcceptedAsResult();
}

// 1034 rename: WParam output buffer, LParam name buffer; returns 0.
TPluginWord Rename(TPluginWord wParam, TPluginWord lParam) {
    if (!Global::OptionsAccepted) return 0;
    RenamePass(reinterpret_cast<char*>(wParam), reinterpret_cast<char*>(lParam), Global::ChangerList,
               &Global::RuleCache);
    return 0;
}

}  // namespace

TPluginWord HandlePluginMessage(std::uint32_t msg, TPluginWord wParam, TPluginWord lParam) noexcept {
    try {
        switch (msg) {
            case MsgStartup: return Startup(wParam, lParam);
            case MsgDeactivate: return Deactivate();
            case MsgDisplayName: return reinterpret_cast<TPluginWord>(DisplayName);
            case MsgOptions: return Options(wParam);
            case MsgQuery: return AcceptedAsResult();
            case MsgRename: return Rename(wParam, lParam);
            default: return 0;  // 1026, 1030-1033 and every other number
        }
    } catch (...) {
        // The protocol has no error result: 1028 answers the flag as the
        // failure left it, every other message 0.
        return msg == MsgOptions ? AcceptedAsResult() : 0;
    }
}

}  // namespace lexishift
