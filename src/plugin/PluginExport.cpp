// The module's one export. It is compiled into the plug-in module itself
// (not into a static library) so that it stays visible while everything
// else in the module is hidden.
// Covered by tests/plugin/PluginProtocolTest.cpp.
#include "plugin/PluginMain.h"

extern "C" LEXISHIFT_PLUGIN_EXPORT lexishift::TPluginWord LEXISHIFT_STDCALL
PluginMain(std::uint32_t msg, lexishift::TPluginWord wParam, lexishift::TPluginWord lParam) {
    return lexishift::HandlePluginMessage(msg, wParam, lParam);
}
