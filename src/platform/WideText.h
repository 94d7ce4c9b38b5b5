// Names between the 8-bit text the renamer works on and Windows' UTF-16.
//
// Windows names are sequences of 16-bit units that need not be valid
// UTF-16: an unpaired surrogate is a legal name character. So that every
// name can be listed and renamed, the 8-bit form is generalized UTF-8: a
// pair becomes its 4-byte sequence, an unpaired surrogate its 3-byte form
// (ED A0..BF xx), which UTF-8 checks see as ill-formed; the way back gives
// exactly the units that went in.
//
// Also a stream buffer that hands UTF-8 text on as UTF-16 in whole
// characters, for the Windows console (platform/Process.h).
// Covered by tests/cli/WideTextTest.cpp, natively and under Wine.
#pragma once

#include <functional>
#include <streambuf>
#include <string>
#include <string_view>

namespace lexishift::platform {

// UTF-16 units to generalized UTF-8; total and exact.
std::string WideToUtf8(std::u16string_view wide);

// Generalized UTF-8 to UTF-16 units. A byte that starts no well-formed
// sequence becomes U+FFFD. `exact` (when given) tells whether WideToUtf8 of
// the result gives `text` back: false after a U+FFFD, and for a lead and a
// trail surrogate in 3-byte forms side by side, which become one pair.
std::u16string Utf8ToWide(std::string_view text, bool* exact = nullptr);

// Collects UTF-8 text and hands it to `sink` as UTF-16 on each flush, in
// whole characters: a sequence cut by the flush waits for its other bytes.
class TUtf8ToWideBuffer : public std::streambuf {
public:
    using TSink = std::function<void(std::u16string_view)>;
    explicit TUtf8ToWideBuffer(TSink sink) : FSink(std::move(sink)) {}
    ~TUtf8ToWideBuffer() override;

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int sync() override;

private:
    void Emit(bool all);
    TSink FSink;
    std::string FPending;
};

}  // namespace lexishift::platform
