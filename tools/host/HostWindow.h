// The host's window: a list of the files of one folder with the names the
// plug-in gives them, and the commands Options... (message 1028), List and
// Rename. The plug-in's options window is owned by this window. Not under
// automatic test (the tests drive the plug-in through PluginHost.h directly).
#pragma once

#include <windows.h>

#include <string>

#include "PluginHost.h"

namespace lexishift::host {

// Shows the main window for a loaded plug-in and runs the message loop until
// it is closed; sends 1024 once the window exists. Returns the exit code.
int RunMainWindow(HINSTANCE instance, TPluginHost& host, const std::string& folder);

}  // namespace lexishift::host
