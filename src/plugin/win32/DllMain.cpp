// The DLL's entry point. Loading does nothing here: the plug-in's state
// (empty rule lists, the settings store) is made by the module's static
// initialisation, which calls neither the registry nor the window system,
// and no thread is ever started.
//
// Unloading by FreeLibrary runs the plug-in's unload steps here, in a known
// order (options window, rule lists, settings store). When the whole
// process ends they are skipped: the window and the store object are
// abandoned, so that nothing touches windows or the registry while the
// system takes the process down; the static teardown that follows then
// finds nothing left to destroy but memory.
// Covered by tests/win32/PluginDllTest.cpp (load, unload and load again) and
// the win32_host_exit test (the process ends with the DLL loaded).
#include <windows.h>

#include "plugin/Global.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        DisableThreadLibraryCalls(instance);
        break;
    case DLL_PROCESS_DETACH:
        if (reserved == nullptr) {
            lexishift::Global::Unload();
        } else {
            (void)lexishift::Global::frmOptions.release();
            (void)lexishift::Global::Settings.release();
        }
        break;
    }
    return TRUE;
}
