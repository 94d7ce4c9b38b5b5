// Generalized UTF-8 and UTF-16; see platform/WideText.h.
#include "platform/WideText.h"

namespace lexishift::platform {

namespace {

bool IsLead(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsTrail(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

void PutUtf8(char32_t c, std::string& out) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// The length of the well-formed generalized UTF-8 sequence at `at` (its code
// point in `c`), 0 when the byte starts none. Surrogates are allowed in
// 3-byte form; overlong forms and values past U+10FFFF are not.
std::size_t Decode(std::string_view text, std::size_t at, char32_t& c) {
    const auto byte = [&](std::size_t i) {
        return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0u;
    };
    const unsigned b0 = byte(0);
    if (b0 < 0x80) {
        c = b0;
        return 1;
    }
    std::size_t length;
    unsigned low = 0x80, high = 0xBF;  // the range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        c = b0 & 0x0F;
        if (b0 == 0xE0) low = 0xA0;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        c = b0 & 0x07;
        if (b0 == 0xF0) low = 0x90;
        if (b0 == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned b = byte(i);
        if (b < (i == 1 ? low : 0x80) || b > (i == 1 ? high : 0xBF)) return 0;
        c = (c << 6) | (b & 0x3F);
    }
    return length;
}

}  // namespace

std::string WideToUtf8(std::u16string_view wide) {
    std::string out;
    out.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        char32_t u = wide[i];
        if (IsLead(u) && i + 1 < wide.size() && IsTrail(wide[i + 1])) {
            u = 0x10000 + ((u - 0xD800) << 10) + (char32_t(wide[i + 1]) - 0xDC00);
            ++i;
        }
        PutUtf8(u, out);  // an unpaired surrogate in its 3-byte form
    }
    return out;
}

std::u16string Utf8ToWide(std::string_view text, bool* exact) {
    std::u16string out;
    out.reserve(text.size());
    bool same = true;
    bool afterLead = false;  // the last unit came from a lone lead surrogate
    for (std::size_t at = 0; at < text.size();) {
        char32_t c = 0;
        const std::size_t length = Decode(text, at, c);
        if (length == 0) {
            out += u'\uFFFD';
            same = false;
            afterLead = false;
            ++at;
            continue;
        }
        if (afterLead && IsTrail(c)) same = false;  // would read back as one pair
        afterLead = IsLead(c);
        if (c >= 0x10000) {
            out += char16_t(0xD800 + ((c - 0x10000) >> 10));
            out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += char16_t(c);
        }
        at += length;
    }
    if (exact) *exact = same;
    return out;
}

// ---------------------------------------------------------------- the buffer

TUtf8ToWideBuffer::~TUtf8ToWideBuffer() { Emit(true); }

TUtf8ToWideBuffer::int_type TUtf8ToWideBuffer::overflow(int_type c) {
    if (!traits_type::eq_int_type(c, traits_type::eof())) FPending += traits_type::to_char_type(c);
    if (FPending.size() >= 4096) Emit(false);
    return traits_type::not_eof(c);
}

std::streamsize TUtf8ToWideBuffer::xsputn(const char* text, std::streamsize count) {
    FPending.append(text, std::size_t(count));
    if (FPending.size() >= 4096) Emit(false);
    return count;
}

int TUtf8ToWideBuffer::sync() {
    Emit(false);
    return 0;
}

void TUtf8ToWideBuffer::Emit(bool all) {
    std::size_t cut = FPending.size();
    if (!all) {
        // Keep back the start of a sequence whose last bytes are still to come.
        std::size_t start = cut;
        while (start > 0 && cut - start < 3 && (static_cast<unsigned char>(FPending[start - 1]) & 0xC0) == 0x80)
            --start;
        if (start > 0) {
            const unsigned lead = static_cast<unsigned char>(FPending[start - 1]);
            const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            if (need > cut - (start - 1)) cut = start - 1;
        }
    }
    if (cut == 0) return;
    const std::u16string wide = Utf8ToWide(std::string_view(FPending).substr(0, cut));
    FPending.erase(0, cut);
    if (FSink) FSink(wide);
}

}  // namespace lexishift::platform
