// Headless protocol scripts; see HostScript.h.
#include "HostScript.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <istream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "FolderRename.h"
#include "PluginHost.h"

namespace lexishift::host {

namespace {

// Runs a line-based script against a plug-in and prints one result per command. RunScript splits
// each line into command, argument and optional expected result, and TScriptRunner::Run does the
// work and returns text or throws. A wrong result or an exception counts as a failure, but the
// script goes on; only a failed first load stops it at once. The runner keeps the loaded plug-in
// and its owner window between lines, so commands build on earlier ones.
std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return std::string();
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Base 0 lets the prefix choose: "0x10" is 16 and "010" is octal 8. The cast keeps the low 32
// bits, so "-1" becomes 4294967295. Trailing characters, as in "12x", are an error.
std::uint32_t ParseNumber(const std::string& text) {
    if (text.empty()) throw EHostError("a number is missing");
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 0);
    if (end == nullptr || *end != 0) throw EHostError("not a number: " + text);
    return static_cast<std::uint32_t>(value);
}

std::string TypeName(DWORD type) {
    switch (type) {
    case REG_SZ: return "REG_SZ";
    case REG_EXPAND_SZ: return "REG_EXPAND_SZ";
    case REG_BINARY: return "REG_BINARY";
    case REG_DWORD: return "REG_DWORD";
    case REG_MULTI_SZ: return "REG_MULTI_SZ";
    default: return "type " + std::to_string(type);
    }
}

// Gives a description rather than throwing, so that a script can expect "missing" like any other
// result. A key that cannot be opened reads the same as an absent value.
std::string ReadPluginValue(const std::string& name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, PluginKeyPath, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
        return "missing";
    }
    DWORD type = 0;
    DWORD size = 0;
    // The first call asks only for type and size, the second fetches the data. An empty value
    // needs no second call and keeps the first status.
    LONG status = RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size);
    std::string data(size, '\0');
    if (status == ERROR_SUCCESS && size > 0) {
        status = RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
        data.resize(size);
    }
    RegCloseKey(key);
    if (status == ERROR_FILE_NOT_FOUND) return "missing";
    if (status != ERROR_SUCCESS) return "error " + std::to_string(status);
    if (type == REG_DWORD && data.size() == 4) {
        // Read as signed, so a stored 0xFFFFFFFF prints as "REG_DWORD -1".
        std::int32_t number;
        std::memcpy(&number, data.data(), 4);
        return "REG_DWORD " + std::to_string(number);
    }
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        // Registry strings may be stored with or without a terminator; without one, find gives
        // npos and the whole data is kept.
        const std::string text = data.substr(0, data.find('\0'));
        return TypeName(type) + " \"" + text + "\"";
    }
    return TypeName(type) + " of " + std::to_string(data.size()) + " bytes";
}

// Creates the plug-in's key when it does not exist yet, so a script can set values before the
// plug-in has stored any.
void WritePluginValue(const std::string& name, DWORD type, const BYTE* data, DWORD size) {
    HKEY key = nullptr;
    LONG status = RegCreateKeyExA(HKEY_CURRENT_USER, PluginKeyPath, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_SET_VALUE, nullptr, &key, nullptr);
    if (status == ERROR_SUCCESS) {
        status = RegSetValueExA(key, name.c_str(), 0, type, data, size);
        RegCloseKey(key);
    }
    if (status != ERROR_SUCCESS) throw EHostError("cannot write " + name + ": " + LastErrorText(status));
}

// "<ProductName> <ProductVersion>: <FileDescription>" from the loaded
// module's version record.
std::string VersionRecord(HMODULE module) {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(module, path, MAX_PATH);
    // A return equal to the buffer size means that the path was cut off.
    if (length == 0 || length >= MAX_PATH) return "no module file";
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &handle);
    if (size == 0) return "no version record";
    std::string data(size, '\0');
    if (!GetFileVersionInfoA(path, 0, size, data.data())) return "unreadable version record";
    auto text = [&](const char* name) -> std::string {
        char* value = nullptr;
        UINT valueLength = 0;
        // Only the string table for US English with code page 1252 is searched (0409 and 04E4 in
        // hex); a name not found there gives "?".
        const std::string key = std::string("\\StringFileInfo\\040904E4\\") + name;
        if (!VerQueryValueA(data.data(), key.c_str(), reinterpret_cast<void**>(&value), &valueLength) ||
            valueLength == 0)
            return "?";
        // VerQueryValueA points into data, so the text is copied out. The reported length can
        // include the terminator, which strnlen leaves off.
        return std::string(value, strnlen(value, valueLength));
    };
    return text("ProductName") + " " + text("ProductVersion") + ": " + text("FileDescription");
}

// Holds what lasts from one script line to the next: the owner window, at most one plug-in, and
// the address of its name text.
class TScriptRunner {
public:
    TScriptRunner(std::ostream& out) : FOut(out) {
        // The plug-in's windows need an owner; a hidden one serves.
        FOwner = CreateWindowExA(0, "STATIC", "Lexishift script host", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                                 nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    }
    ~TScriptRunner() {
        // The plug-in goes first, because it was given the window as its owner and may still use
        // it while shutting down.
        FHost.reset();
        if (FOwner != nullptr) DestroyWindow(FOwner);
    }

    void Load(const std::string& path) {
        // The old host is destroyed before the new one is built. If loading then throws, FHost
        // stays empty and commands that need a plug-in report that none is loaded.
        FHost.reset();
        FHost = std::make_unique<TPluginHost>(path);
        FHost->SetOwnerWindow(FOwner);
        // Another load may place the text elsewhere, so the address check starts afresh.
        FNameAddress = nullptr;
    }

    // Runs one command and gives its printed result.
    std::string Run(const std::string& command, const std::string& argument) {
        if (command == "load") {
            Load(argument);
            return "loaded";
        }
        if (command == "mkfile") return MakeFile(argument);
        if (command == "exit") {
            // The process ends with the plug-in still loaded: the system
            // tells the DLL that the process is exiting, not that it is
            // being unloaded.
            FOut << "exit\n";
            // ExitProcess runs no destructors of this scope, so buffered output would be lost
            // without the flush. RunScript's closing summary is not printed either.
            FOut.flush();
            ExitProcess(argument.empty() ? 0 : ParseNumber(argument));
        }
        if (command == "reg") return ReadPluginValue(argument);
        if (command == "regset") return SetValue(argument);
        if (command == "regclear") {
            const LONG status = RegDeleteTreeA(HKEY_CURRENT_USER, PluginKeyPath);
            // A key that is already gone counts as cleared, so a script can start with this
            // command on any machine.
            return (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) ? "cleared"
                                                                               : "error " + std::to_string(status);
        }
        // Commands above this line work without a plug-in; from here on a missing one throws, even
        // for an unknown command.
        TPluginHost& host = Host();
        if (command == "unload") {
            host.Unload();
            FHost.reset();
            return "unloaded";
        }
        if (command == "version") return VersionRecord(host.Module());
        if (command == "start") return std::to_string(host.Start(argument.empty() ? 0 : ParseNumber(argument)));
        if (command == "send") {
            // The two parameters default to 0 when left out, but a missing message number throws
            // in ParseNumber.
            std::istringstream words(argument);
            std::string msg, w, l;
            words >> msg >> w >> l;
            return std::to_string(host.Send(ParseNumber(msg), w.empty() ? 0 : ParseNumber(w),
                                            l.empty() ? 0 : ParseNumber(l)));
        }
        if (command == "name") {
            const char* address = host.DisplayNameAddress();
            // Within one load, the text must stay at the address first returned. The first call
            // only records it.
            if (FNameAddress != nullptr && address != FNameAddress) throw EHostError("1027 moved its text");
            FNameAddress = address;
            return host.DisplayName();
        }
        if (command == "query") return std::to_string(host.Send(MsgQuery, 0, 0));
        if (command == "deactivate") return std::to_string(host.Send(MsgDeactivate, 0, 0));
        if (command == "close") return std::to_string(host.Send(MsgOptions, 0, 0));
        if (command == "rename") return Rename(host, argument);
        if (command == "callbacks") {
            // Two counts in one line, for example "2048 x1, 2053 x3".
            return "2048 x" + std::to_string(host.OwnerRequests()) + ", 2053 x" +
                   std::to_string(host.Activations().size());
        }
        if (command == "activations") {
            std::string list;
            for (const std::uint32_t param : host.Activations()) {
                list += (list.empty() ? "" : ",") + std::to_string(param);
            }
            return list;
        }
        if (command == "list" || command == "apply") {
            // Both commands make a fresh plan. "list" only shows it, refusals included, while
            // "apply" carries it out and reports just the number of files moved.
            std::vector<TRenameEntry> entries = PlanRenames(host, argument);
            if (command == "apply") return std::to_string(ApplyRenames(argument, entries)) + " renamed";
            std::string lines;
            for (const TRenameEntry& entry : entries) {
                // Entries are joined on one line because an expected result has to fit on the
                // script line.
                if (!lines.empty()) lines += "; ";
                lines += entry.OldName + " -> " + entry.NewName;
                if (!entry.Problem.empty()) lines += ": refused, " + entry.Problem;
            }
            return lines;
        }
        throw EHostError("unknown command " + command);
    }

private:
    TPluginHost& Host() {
        if (!FHost) throw EHostError("no plug-in loaded");
        return *FHost;
    }

    std::string Rename(TPluginHost& host, const std::string& name) {
        const TRenameResult r = host.Rename(name);
        // Overruns are checked first, since the name and result mean little once the plug-in has
        // written beyond its buffer.
        if (!r.NameTerminated || !r.GuardIntact) throw EHostError("1034 overran the 32,768-byte name buffer");
        if (!r.OutTailUntouched) throw EHostError("1034 wrote past the first byte of the output buffer");
        // Writing a zero to the first byte is accepted, as that leaves an empty string; any other
        // value there is text.
        if (!r.OutUntouched && r.OutFirstByte != 0) throw EHostError("1034 wrote text into the output buffer");
        if (r.Result != 0) throw EHostError("1034 returned " + std::to_string(r.Result));
        // The mark tells a plug-in that wrote nothing from one that wrote the same name back.
        return r.Name + (r.NameUntouched && r.OutUntouched ? " [untouched]" : "");
    }

    static std::string SetValue(const std::string& argument) {
        std::istringstream words(argument);
        std::string name, kind;
        words >> name >> kind;
        std::string rest;
        std::getline(words, rest);
        // Removes just the one space that separates kind and value, so further leading spaces
        // belong to an "sz" string. The value's name itself cannot contain spaces.
        if (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
        if (kind == "dword") {
            const DWORD number = ParseNumber(Trim(rest));
            WritePluginValue(name, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
        } else if (kind == "sz") {
            WritePluginValue(name, REG_SZ, reinterpret_cast<const BYTE*>(rest.c_str()),
                             static_cast<DWORD>(rest.size() + 1));
        } else {
            throw EHostError("regset needs dword or sz");
        }
        return "set";
    }

    static std::string MakeFile(const std::string& path) {
        const auto slash = path.find_last_of("\\/");
        // Creates only the last folder level. The result is ignored because the folder may exist
        // already; a real failure shows up when the file is created.
        if (slash != std::string::npos) CreateDirectoryA(path.substr(0, slash).c_str(), nullptr);
        // CREATE_ALWAYS empties a file that already exists.
        HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) throw EHostError("cannot create " + path + ": " + LastErrorText(GetLastError()));
        CloseHandle(file);
        return "created";
    }

    std::ostream& FOut;
    HWND FOwner = nullptr;
    std::unique_ptr<TPluginHost> FHost;
    // Address of the name text seen since the last load, null before the first "name"; kept only
    // for comparison, not read through.
    const char* FNameAddress = nullptr;
};

}  // namespace

// Returns 0 when every command passed and 1 otherwise, fit for use as the process's exit code. An
// empty dllPath leaves loading to the script's own "load" command.
int RunScript(std::istream& script, std::ostream& out, const std::string& dllPath) {
    TScriptRunner runner(out);
    int failures = 0;
    try {
        if (!dllPath.empty()) runner.Load(dllPath);
    } catch (const std::exception& error) {
        out << "FAIL load " << dllPath << ": " << error.what() << "\n";
        return 1;
    }
    std::string line;
    int lineNumber = 0;
    while (std::getline(script, line)) {
        // Blank lines and comments are counted too, so that reported numbers match the script
        // file.
        ++lineNumber;
        const std::string text = Trim(line);
        if (text.empty() || text.front() == '#') continue;
        std::string commandLine = text;
        std::string expected;
        bool hasExpectation = false;
        // The last arrow separates the expectation, so an argument may hold one itself: "rename a
        // => b => c" runs "rename" with "a => b" and expects "c".
        if (const auto arrow = text.rfind(" => "); arrow != std::string::npos) {
            commandLine = text.substr(0, arrow);
            expected = Trim(text.substr(arrow + 4));
            hasExpectation = true;
        }
        const auto space = commandLine.find(' ');
        const std::string command = commandLine.substr(0, space);
        // Only the first space splits, so paths and names with spaces reach the command whole.
        const std::string argument = space == std::string::npos ? std::string() : commandLine.substr(space + 1);
        try {
            const std::string result = runner.Run(command, argument);
            // Without an expectation any result passes, and only an exception makes the line fail.
            if (hasExpectation && result != expected) {
                ++failures;
                out << "FAIL line " << lineNumber << ": " << commandLine << " -> " << result << ", expected "
                    << expected << "\n";
            } else {
                out << commandLine << " -> " << result << "\n";
            }
        } catch (const std::exception& error) {
            ++failures;
            out << "FAIL line " << lineNumber << ": " << commandLine << ": " << error.what() << "\n";
        }
        // Flushed after each command, so the results so far survive if a later one brings the
        // process down.
        out.flush();
    }
    out << (failures == 0 ? "ok" : std::to_string(failures) + " failed") << "\n";
    return failures == 0 ? 0 : 1;
}

}  // namespace lexishift::host
