// Screen capture and a minimal PNG encoder; see PngWriter.h.
#include "PngWriter.h"

#include <array>
#include <cstdio>
#include <set>
#include <stdexcept>

namespace lexishift::test {
namespace {

// Copies the screen's pixels under a window into an RGB image and encodes such an image as PNG
// without a compressor. WritePng puts a filter byte before each row, ZlibStored wraps the rows in
// stored blocks with a checksum, and Chunk frames the result with its length and CRC. The helpers
// append to the vector they are given, so the order of the calls is the layout of the file.
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    // Inverted on entry and again on return, so passing an earlier result as crc continues that
    // run over more bytes.
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void PutBig32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    // Highest byte first: 0x01020304 is appended as 01 02 03 04.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void Chunk(std::vector<std::uint8_t>& file, const char* type, const std::vector<std::uint8_t>& data) {
    // The length counts the data alone, while the CRC below covers the four type letters too; an
    // empty chunk still gets both.
    PutBig32(file, static_cast<std::uint32_t>(data.size()));
    std::vector<std::uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    file.insert(file.end(), body.begin(), body.end());
    PutBig32(file, Crc32(body.data(), body.size()));
}

// zlib stream of stored (uncompressed) deflate blocks.
std::vector<std::uint8_t> ZlibStored(const std::vector<std::uint8_t>& raw) {
    std::vector<std::uint8_t> out{0x78, 0x01};
    std::size_t offset = 0;
    // Runs at least once, so empty input still yields the final block that a deflate stream needs.
    do {
        // A stored block has a 16-bit length: 70,000 bytes become blocks of 65,535 and 4,465.
        const std::size_t size = std::min<std::size_t>(65535, raw.size() - offset);
        const bool last = offset + size == raw.size();
        out.push_back(last ? 1 : 0);
        out.push_back(static_cast<std::uint8_t>(size & 0xFF));
        out.push_back(static_cast<std::uint8_t>(size >> 8));
        // The length is followed by its complement, both low byte first: 4,465 (0x1171) is written
        // as 71 11 8E EE.
        out.push_back(static_cast<std::uint8_t>(~size & 0xFF));
        out.push_back(static_cast<std::uint8_t>((~size >> 8) & 0xFF));
        out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(offset),
                   raw.begin() + static_cast<std::ptrdiff_t>(offset + size));
        offset += size;
    } while (offset < raw.size());
    // Adler-32 over the uncompressed bytes. The modulus keeps both sums within 16 bits, so they
    // pack into one number; the single byte 97 gives 0x00620062.
    std::uint32_t a = 1, b = 0;
    for (const std::uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    PutBig32(out, (b << 16) | a);
    return out;
}

}  // namespace

TImage CaptureWindow(HWND window) {
    RECT bounds;
    GetWindowRect(window, &bounds);
    TImage image;
    image.Width = bounds.right - bounds.left;
    image.Height = bounds.bottom - bounds.top;
    // Returns before any GDI object exists, so there is nothing to release.
    if (image.Width <= 0 || image.Height <= 0) return image;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = image.Width;
    info.bmiHeader.biHeight = -image.Height;  // top-down
    info.bmiHeader.biPlanes = 1;
    // With 4 bytes per pixel the rows have no padding, which lets the loop below index the pixels
    // as one run.
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    // The source is the screen, so whatever covers the window is captured with it.
    BitBlt(memory, 0, 0, image.Width, image.Height, screen, bounds.left, bounds.top, SRCCOPY);
    // GDI may batch the copy; it must be finished before the bits are read directly.
    GdiFlush();
    image.Rgb.resize(static_cast<std::size_t>(image.Width) * image.Height * 3);
    const auto* pixels = static_cast<const std::uint8_t*>(bits);
    for (std::size_t i = 0; i < static_cast<std::size_t>(image.Width) * image.Height; ++i) {
        // The bitmap stores blue, green, red and an unused byte, hence the reversed order.
        image.Rgb[i * 3 + 0] = pixels[i * 4 + 2];
        image.Rgb[i * 3 + 1] = pixels[i * 4 + 1];
        image.Rgb[i * 3 + 2] = pixels[i * 4 + 0];
    }
    // A bitmap still selected into a device context cannot be deleted, so the old one goes back
    // first.
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return image;
}

std::size_t DistinctColours(const TImage& image) {
    std::set<std::uint32_t> colours;
    for (std::size_t i = 0; i + 2 < image.Rgb.size(); i += 3) {
        colours.insert((image.Rgb[i] << 16) | (image.Rgb[i + 1] << 8) | image.Rgb[i + 2]);
        // Stops counting at 1,001, so that result means more than 1,000.
        if (colours.size() > 1000) break;
    }
    return colours.size();
}

void WritePng(const std::string& path, const TImage& image) {
    std::vector<std::uint8_t> raw;
    raw.reserve(static_cast<std::size_t>(image.Height) * (image.Width * 3 + 1));
    for (int y = 0; y < image.Height; ++y) {
        raw.push_back(0);  // filter: none
        const auto row = image.Rgb.begin() + static_cast<std::ptrdiff_t>(y) * image.Width * 3;
        raw.insert(raw.end(), row, row + image.Width * 3);
    }
    std::vector<std::uint8_t> file{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    PutBig32(header, static_cast<std::uint32_t>(image.Width));
    PutBig32(header, static_cast<std::uint32_t>(image.Height));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, no interlace
    Chunk(file, "IHDR", header);
    Chunk(file, "IDAT", ZlibStored(raw));
    Chunk(file, "IEND", {});
    // Binary mode, as text mode would turn each 0x0A byte into two.
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) throw std::runtime_error("cannot write " + path);
    const bool ok = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    // Closing comes first in the test, so the file is closed even after a short write; buffered
    // bytes may fail only then.
    if (std::fclose(out) != 0 || !ok) throw std::runtime_error("cannot write " + path);
}

}  // namespace lexishift::test
