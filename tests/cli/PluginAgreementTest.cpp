// The same names give the same results through lexishift as through the
// plug-in: the rules go into a store file with `lexishift rules import`,
// lexishift previews a folder of names with them, and the real module
// Lexishift.so (loaded with dlopen, its user played through the headless
// toolkit it shares with this program) loads the same store, is confirmed
// with OK and renames every name with message 1034. With --bytes every name
// agrees byte for byte (the plug-in's own mode); in the default Utf8 mode
// the ASCII names do. The rules hold one whose mask does not compile: the
// plug-in skips it, lexishift refuses to rename while it is enabled, and
// once it is disabled both agree again.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "CliTestSupport.h"
#include "cli/Cli.h"
#include "platform/ui/UserInput.h"
#include "plugin/Global.h"

namespace lexishift::cli {
namespace {

using testing::TScratch;
using TPluginMainFn = TPluginWord(LEXISHIFT_STDCALL*)(std::uint32_t, TPluginWord, TPluginWord);

TPluginWord LEXISHIFT_STDCALL Callback(std::uint32_t code, TPluginWord) { return code == 2048 ? 0x4242 : 0; }

const char* const RulesText = R"(mask  = ^(IMG|DSC)[_ ](\d+)
value = photo-\2
mask  = \.jpe?g$
value = .jpg
mask  = (\d+)-(\d+)
value = \2-\1
mask  = x(
value = never
mask  = o
value = 0
mask  = ^.*$
value =
mask  = \A
value = new-
enabled = no
mask  = (a)\01
value = [\1\01]
mask  = " +"
value = _
mask  = ^(.)
value = \1\1
)";

std::vector<std::string> Names() {
    std::vector<std::string> names;
    const char* stems[] = {"IMG_0001", "img 42", "DSC_7", "dsc 0093", "12-34 notes", "foo", "BOOK",
                           "aA", "Aardvark  and  aa", "x(", "Ω unicode", "plain"};
    const char* extensions[] = {".JPG", ".jpeg", ".txt", "", ".tar.gz"};
    for (const char* s : stems)
        for (const char* e : extensions) names.push_back(std::string(s) + e);
    return names;
}

// A name as the preview shows it, read back: \xNN is that byte, \\ a
// backslash (the names here need no other escape).
std::string Unescape(const std::string& shown) {
    std::string out;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (shown[i] == '\\' && i + 3 < shown.size() && shown[i + 1] == 'x') {
            out += char(std::stoi(shown.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else if (shown[i] == '\\' && i + 1 < shown.size() && shown[i + 1] == '\\') {
            out += '\\';
            ++i;
        } else {
            out += shown[i];
        }
    }
    return out;
}

bool IsAscii(const std::string& s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// Old name -> new name from the preview table ("*" rows change, "!" rows
// would change but are refused, e.g. two names that become one; plain rows
// stay as they are).
std::map<std::string, std::string> PreviewTable(const std::string& out, const std::string& folder) {
    std::map<std::string, std::string> result;
    std::istringstream lines(out);
    const std::string prefix = folder + "/";
    for (std::string line; std::getline(lines, line);) {
        if (line.size() < 2 || line.find(prefix) != 2) continue;
        std::string rest = line.substr(2 + prefix.size());
        std::size_t arrow = rest.find("  ->  ");
        if ((line[0] == '*' || line[0] == '!') && arrow != std::string::npos) {
            std::string old = rest.substr(0, arrow);
            while (!old.empty() && old.back() == ' ') old.pop_back();
            result[Unescape(old)] = Unescape(rest.substr(arrow + 6));
        } else if (line[0] == ' ') {
            result[Unescape(rest)] = Unescape(rest);
        }
    }
    return result;
}

class PluginAgreementTest : public ::testing::TestWithParam<bool> {};

TEST_P(PluginAgreementTest, LexishiftRenamesAsMessage1034) {
    const bool bytes = GetParam();
    TScratch s;
    const std::string store = (s / "registry.reg").string();
    ::setenv("LEXISHIFT_REGISTRY", store.c_str(), 1);
    std::ofstream(s / "agree.rules") << RulesText;
    const std::vector<std::string> names = Names();
    for (const std::string& n : names) s.Files({"names/" + n});

    std::ostringstream out, err;
    TCliContext context;
    context.Out = &out;
    context.Err = &err;
    context.JournalFile = s / "journal";
    ASSERT_EQ(RunCli({"rules", "import", (s / "agree.rules").string()}, context), ExitDone) << err.str();
    out.str("");
    std::vector<std::string> args = {"--dir", (s / "names").string()};
    if (bytes) args.push_back("--bytes");
    ASSERT_EQ(RunCli(args, context), ExitUsage) << out.str() << err.str();
    EXPECT_NE(err.str().find("rule 4: the mask does not compile"), std::string::npos) << err.str();
    ASSERT_EQ(RunCli({"rules", "disable", "4"}, context), ExitDone) << err.str();
    out.str("");
    const int code = RunCli(args, context);
    ASSERT_TRUE(code == ExitDone || code == ExitRefused) << out.str() << err.str();
    const auto cli = PreviewTable(out.str(), (s / "names").string());
    ASSERT_EQ(cli.size(), names.size()) << out.str();

    void* module = ::dlopen(LEXISHIFT_PLUGIN_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << ::dlerror();
    auto pluginMain = reinterpret_cast<TPluginMainFn>(::dlsym(module, "PluginMain"));
    ASSERT_NE(pluginMain, nullptr);
    pluginMain(1024, reinterpret_cast<TPluginWord>(&Callback), 7);
    ui::user::QueueModalScript([](ui::TForm& form) {
        auto* ok = dynamic_cast<ui::TButtonControl*>(form.FindControl("butOK"));
        ASSERT_NE(ok, nullptr);
        ui::user::Click(*ok);
    });
    ASSERT_EQ(pluginMain(1028, 1, 0), 1u);  // OK: the plug-in renames from now on

    int changed = 0;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        std::string output(4, '\xBD');
        std::vector<char> buffer(name.begin(), name.end());
        buffer.resize(name.size() + 40000, '\0');
        pluginMain(1034, reinterpret_cast<TPluginWord>(output.data()), reinterpret_cast<TPluginWord>(buffer.data()));
        const std::string plugin(buffer.data());
        ASSERT_TRUE(cli.count(name));
        if (bytes || IsAscii(name)) {
            EXPECT_EQ(cli.at(name), plugin);
        }
        changed += plugin != name ? 1 : 0;
    }
    EXPECT_GT(changed, 40);  // the rules do change most names
    ::dlclose(module);
    ::unsetenv("LEXISHIFT_REGISTRY");
}

INSTANTIATE_TEST_SUITE_P(Modes, PluginAgreementTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Bytes" : "Utf8"; });

}  // namespace
}  // namespace lexishift::cli
