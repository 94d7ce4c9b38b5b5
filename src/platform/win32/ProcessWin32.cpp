// platform/Process.h on Windows: the wide command line, and the console
// written with WriteConsoleW. Apart from FilesWin32.cpp, so that only the
// executable links shell32's CommandLineToArgvW.
#include <windows.h>

#include <shellapi.h>

#include "platform/Process.h"
#include "platform/WideText.h"

namespace lexishift::platform {

namespace {

std::string Utf8FromWide(const wchar_t* wide) {
    std::wstring_view view(wide);
    return WideToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(view.data()), view.size()));
}

}  // namespace

std::vector<std::string> CommandArguments(int argc, char** argv) {
    int count = 0;
    // The narrow argv has lost characters outside the ANSI code page, so the wide command line is
    // split again; argv serves only if that fails.
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return argc < 1 ? std::vector<std::string>() : std::vector<std::string>(argv + 1, argv + argc);
    std::vector<std::string> args;
    for (int i = 1; i < count; ++i) args.push_back(Utf8FromWide(wide[i]));
    // One block holds the array and its strings, so it is freed only after the conversion.
    LocalFree(wide);
    return args;
}

std::unique_ptr<std::streambuf> ConsoleBuffer(TStdStream stream) {
    HANDLE handle = GetStdHandle(stream == TStdStream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    DWORD mode = 0;
    // GetConsoleMode succeeds only for a console; a file or pipe gives nullptr, telling the caller
    // there is no console to write to.
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) return nullptr;
    return std::make_unique<TUtf8ToWideBuffer>([handle](std::u16string_view text) {
        const wchar_t* at = reinterpret_cast<const wchar_t*>(text.data());
        std::size_t left = text.size();
        while (left > 0) {
            DWORD wrote = 0;
            const DWORD chunk = DWORD(left < 8192 ? left : 8192);
            // A failed write, or one that makes no progress, drops the rest of the text; otherwise
            // the loop might never end.
            if (!WriteConsoleW(handle, at, chunk, &wrote, nullptr) || wrote == 0) return;
            at += wrote;
            left -= wrote;
        }
    });
}

}  // namespace lexishift::platform
