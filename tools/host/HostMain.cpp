// LexishiftHost.exe: a small stand-in for the host application, to run a
// plug-in on Windows and to test it.
//
//   LexishiftHost.exe [--dll <plug-in.dll>] [<folder>]
//       the window: the folder's files with their new names, Options..., Rename
//   LexishiftHost.exe [--dll <plug-in.dll>] --script <file | ->
//       headless: runs a protocol script (HostScript.h) and prints the results
//
// Without --dll the host loads Lexishift.dll from its own folder.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "HostScript.h"
#include "HostWindow.h"
#include "PluginHost.h"

namespace {

std::string DefaultPluginPath() {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, length);
    const auto slash = folder.find_last_of("\\/");
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
    return folder + "Lexishift.dll";
}

// A program of the window subsystem has no console of its own; when it is
// started from one, print there.
void UseParentConsole() {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out != nullptr && out != INVALID_HANDLE_VALUE) return;
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        std::freopen("CONOUT$", "w", stdout);
        std::freopen("CONOUT$", "w", stderr);
    }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    std::string dll, script, folder;
    bool scriptMode = false;
    for (int i = 1; i < __argc; ++i) {
        const std::string arg = __argv[i];
        if (arg == "--dll" && i + 1 < __argc) {
            dll = __argv[++i];
        } else if (arg == "--script" && i + 1 < __argc) {
            script = __argv[++i];
            scriptMode = true;
        } else {
            folder = arg;
        }
    }
    if (dll.empty()) dll = DefaultPluginPath();

    if (scriptMode) {
        UseParentConsole();
        try {
            if (script == "-") return lexishift::host::RunScript(std::cin, std::cout, dll);
            std::ifstream file(script);
            if (!file) {
                std::cout << "FAIL cannot read " << script << "\n";
                return 1;
            }
            return lexishift::host::RunScript(file, std::cout, dll);
        } catch (const std::exception& error) {
            std::cout << "FAIL " << error.what() << "\n";
            return 1;
        }
    }

    try {
        lexishift::host::TPluginHost host(dll);
        return lexishift::host::RunMainWindow(instance, host, folder);
    } catch (const std::exception& error) {
        MessageBoxA(nullptr, error.what(), "Lexishift host", MB_OK | MB_ICONERROR);
        return 1;
    }
}
