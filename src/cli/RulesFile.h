// Rules files: the rules as plain text that a user can keep in version
// control and hand to `lexishift --rules FILE`.
//
//   # photos from the camera
//   mask    = ^IMG_(\d+)\.jpe?g$
//   value   = photo-\1.jpg
//
//   mask    = " copy"          quotes keep spaces at either end
//   value   =                  an empty value deletes what the mask matched
//   enabled = no
//
// Each "mask" line starts a rule; "value" (default empty) and "enabled" (yes
// or no, true or false, on or off, 1 or 0; default yes) belong to the rule
// above them. Around "=" and at the line's ends spaces and tabs are dropped;
// a text that starts and ends with a double quote loses exactly those two
// quotes and keeps everything between them as it stands (there are no
// escapes, so a backslash reaches the engine unchanged). Blank lines and
// lines whose first character other than a space is "#" or ";" are
// comments. Lines may end in CR LF, and the file may start with a UTF-8
// byte order mark. Texts are UTF-8, passed on as they are; with
// `requireUtf8` false (the byte mode) any bytes.
// Covered by tests/cli/RulesFileTest.cpp.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include "rules/ChangerList.h"

namespace lexishift::cli {

// A rules file that cannot be read; what() is "<file>, line <n>: <why>".
class ERulesFile : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Appends the rules of `text` to `rules`; on an error nothing is appended.
// With `requireUtf8`, a mask or value that is not well-formed UTF-8 is an
// error of its line.
void ParseRulesFile(std::string_view text, std::string_view fileName, TChangerList& rules,
                    bool requireUtf8 = true);

// The most a rules file may hold, far above any list of rules written by
// hand or by a script; more is an error (`-r /dev/zero` must not fill memory).
inline constexpr std::size_t MaxRulesFileBytes = std::size_t{4} << 20;

// Reads the file and parses it. A file that cannot be opened or read as a
// file (a folder, say), or that holds more than MaxRulesFileBytes, is an
// ERulesFile. Pipes and devices are read as files are (`-r <(command)`).
void ReadRulesFile(const std::string& path, TChangerList& rules, bool requireUtf8 = true);

// The rules as a rules file that ParseRulesFile reads back to the same rules.
// A mask or value with a line break cannot be written: ERulesFile.
std::string FormatRulesFile(const TChangerList& rules);

}  // namespace lexishift::cli
