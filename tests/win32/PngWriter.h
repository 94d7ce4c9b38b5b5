// Screenshots for the window tests: the screen's pixels under a window,
// written as a PNG file (8-bit RGB, stored deflate blocks: larger than a
// compressed file, but needing no library).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace lexishift::test {

struct TImage {
    int Width = 0;
    int Height = 0;
    std::vector<std::uint8_t> Rgb;  // rows top to bottom, 3 bytes per pixel
};

// What the screen shows inside the window's outer bounds.
TImage CaptureWindow(HWND window);

// The number of different colours, to tell a drawn window from a blank one.
std::size_t DistinctColours(const TImage& image);

// Throws std::runtime_error when the file cannot be written.
void WritePng(const std::string& path, const TImage& image);

}  // namespace lexishift::test
