// platform/AnsiText.h on Windows: the system's ANSI code page (CP_ACP), as
// the plug-in in the host's process has it.
#include <windows.h>

#include "platform/AnsiText.h"
#include "platform/WideText.h"

namespace lexishift::platform {

std::string AnsiToUtf8(std::string_view ansi) {
    if (ansi.empty()) return {};
    const int n = MultiByteToWideChar(CP_ACP, 0, ansi.data(), int(ansi.size()), nullptr, 0);
    std::u16string wide(std::size_t(n > 0 ? n : 0), u'\0');
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, ansi.data(), int(ansi.size()), reinterpret_cast<wchar_t*>(wide.data()), n);
    return WideToUtf8(wide);
}

bool Utf8ToAnsi(std::string_view utf8, std::string& ansi, std::string* missing) {
    ansi.clear();
    bool exact = true;
    const std::u16string wide = Utf8ToWide(utf8, &exact);
    if (!exact) {
        if (missing) missing->clear();
        return false;
    }
    // One character at a time, so that the one without a form can be named;
    // WC_NO_BEST_FIT_CHARS keeps "Ж" from becoming "?" or "Ł" from "L".
    for (std::size_t i = 0; i < wide.size();) {
        const bool pair = wide[i] >= 0xD800 && wide[i] < 0xDC00 && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
                          wide[i + 1] < 0xE000;
        const int units = pair ? 2 : 1;
        const auto* w = reinterpret_cast<const wchar_t*>(wide.data() + i);
        char bytes[8];
        BOOL usedDefault = FALSE;
        const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w, units, bytes, sizeof bytes, nullptr,
                                          &usedDefault);
        if (n <= 0 || usedDefault) {
            if (missing) *missing = WideToUtf8(wide.substr(i, std::size_t(units)));
            return false;
        }
        ansi.append(bytes, std::size_t(n));
        i += std::size_t(units);
    }
    return true;
}

std::string AnsiCodePageName() {
    const UINT cp = GetACP();
    return cp == 1252 ? std::string("Windows-1252") : "the ANSI code page " + std::to_string(cp);
}

}  // namespace lexishift::platform
