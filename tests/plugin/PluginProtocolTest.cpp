// The message protocol through the real export: each test loads the module
// Lexishift.so afresh (dlopen), finds PluginMain and plays the host, with the
// store file in a temporary folder and the user played through the headless
// toolkit that the module shares with this program. Host buffers are filled
// with 0xBD past their NUL to show what was written.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/portable/RegistryFile.h"
#include "platform/ui/UserInput.h"
#include "plugin/Global.h"
#include "settings/RegistryUtils.h"
#include "support/RegistryFixtures.h"
#include "support/TempDir.h"

namespace lexishift {
namespace {

using Calls = std::vector<std::pair<std::uint32_t, TPluginWord>>;
using TPluginMainFn = TPluginWord(LEXISHIFT_STDCALL*)(std::uint32_t, TPluginWord, TPluginWord);

constexpr TPluginWord OwnerWindow = 0x4242;
constexpr TPluginWord HostData = 0xCAFE;

// The host's side of the callback; the test that runs owns it.
struct THost {
    Calls Received;
    std::function<void(std::uint32_t code)> During;  // runs inside a callback
};
THost* Host = nullptr;

TPluginWord LEXISHIFT_STDCALL HostCallback(std::uint32_t code, TPluginWord param) {
    Host->Received.emplace_back(code, param);
    if (Host->During) Host->During(code);
    return code == 2048 ? OwnerWindow : 0x5555;
}

template <class T>
T& Control(ui::TForm& form, const char* name, ui::TControlKind kind) {
    ui::TControl* control = form.FindControl(name);
    if (!control || control->Kind() != kind) throw std::logic_error(std::string("no control ") + name);
    return static_cast<T&>(*control);
}
ui::TButtonControl& Button(ui::TForm& form, const char* name) {
    ui::TControl* control = form.FindControl(name);
    if (!control || (control->Kind() != ui::TControlKind::BitBtn && control->Kind() != ui::TControlKind::SpeedButton))
        throw std::logic_error(std::string("no button ") + name);
    return static_cast<ui::TButtonControl&>(*control);
}
ui::TVirtualStringTree& List(ui::TForm& form) {
    return Control<ui::TVirtualStringTree>(form, "vtList", ui::TControlKind::VirtualStringTree);
}

void AddRule(ui::TForm& form, const char* mask, const char* value) {
    ui::user::EnterText(Control<ui::TEdit>(form, "edMask", ui::TControlKind::Edit), mask);
    ui::user::EnterText(Control<ui::TEdit>(form, "edChange", ui::TControlKind::Edit), value);
    ui::user::Click(Button(form, "butAdd"));
}

class PluginProtocolTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("LEXISHIFT_REGISTRY", StorePath().c_str(), 1);
        ui::user::ClearModalScripts();
        Host = &host;
        Load();
    }
    void TearDown() override {
        Unload();
        ui::user::ClearModalScripts();
        Host = nullptr;
        ::unsetenv("LEXISHIFT_REGISTRY");
    }

    std::string StorePath() const { return (temp / "registry.reg").string(); }

    void Load() {
        module = ::dlopen(LEXISHIFT_PLUGIN_MODULE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << ::dlerror();
        pluginMain = reinterpret_cast<TPluginMainFn>(::dlsym(module, "PluginMain"));
        ASSERT_NE(pluginMain, nullptr) << ::dlerror();
    }
    // Unloads for good, so that the next load starts from zero.
    void Unload() {
        if (!module) return;
        ::dlclose(module);
        module = nullptr;
        pluginMain = nullptr;
        void* still = ::dlopen(LEXISHIFT_PLUGIN_MODULE, RTLD_NOW | RTLD_NOLOAD);
        EXPECT_EQ(still, nullptr) << "the module stayed loaded";
        if (still) ::dlclose(still);
    }

    TPluginWord Send(std::uint32_t msg, TPluginWord wParam = 0, TPluginWord lParam = 0) {
        return pluginMain(msg, wParam, lParam);
    }
    TPluginWord Start(TPluginWord data = HostData) {
        return Send(1024, reinterpret_cast<TPluginWord>(&HostCallback), data);
    }
    // 1028 with a nonzero WParam while the user plays the script.
    TPluginWord ShowOptions(std::function<void(ui::TForm&)> script) {
        ui::user::QueueModalScript(std::move(script));
        return Send(1028, 1);
    }
    TPluginWord ShowAndPress(const char* button) {
        return ShowOptions([button](ui::TForm& f) { ui::user::Click(Button(f, button)); });
    }

    // 1034 on a name; both buffers are returned as they are afterwards.
    struct TRenamed {
        std::string Output;  // the whole buffer
        std::string Name;    // the whole buffer
    };
    TRenamed Rename(const std::string& name) {
        TRenamed r{std::string(4, '\xBD'), name + '\0' + std::string(16, '\xBD')};
        EXPECT_EQ(Send(1034, reinterpret_cast<TPluginWord>(r.Output.data()), reinterpret_cast<TPluginWord>(r.Name.data())),
                  0u);
        return r;
    }
    static std::string NameOf(const TRenamed& r) { return std::string(r.Name.c_str()); }

    std::optional<platform::TRegData> Stored(std::string_view name) {
        platform::TRegistryFile file(StorePath());
        return test::GetRaw(file, PluginKeyPath, name);
    }
    void Put(std::string_view name, const platform::TRegData& data) {
        platform::TRegistryFile file(StorePath());
        test::PutRaw(file, PluginKeyPath, name, data);
    }
    std::string StoreBytes() const { return test::ReadFileBytes(StorePath()); }
    Calls Activations() const {
        Calls activations;
        for (auto& call : host.Received)
            if (call.first == 2053) activations.push_back(call);
        return activations;
    }

    test::TTempDir temp;
    THost host;
    void* module = nullptr;
    TPluginMainFn pluginMain = nullptr;
};

TEST_F(PluginProtocolTest, StartupAsksForTheOwnerWindowAndLoadsTheStore) {
    EXPECT_EQ(Start(), 0u);
    EXPECT_EQ(host.Received, (Calls{{2048, 0}}));
    EXPECT_EQ(Stored("TotChanger"), test::Dword(0));
    EXPECT_EQ(Send(1029), 0u);
    ShowOptions([](ui::TForm& f) {
        EXPECT_EQ(f.OwnerHandle(), OwnerWindow);
        ui::user::CloseBox(f);
    });
}

TEST_F(PluginProtocolTest, StoredRulesRenameOnlyAfterOk) {
    Put("TotChanger", test::Dword(1));
    Put("Mask0001", test::Text("a"));
    Put("Value0001", test::Text("b"));
    Put("Enabled0001", test::Dword(1));
    Start();
    EXPECT_EQ(Send(1029), 0u);
    TRenamed before = Rename("a");
    EXPECT_EQ(before.Output, std::string(4, '\xBD'));  // both buffers untouched
    EXPECT_EQ(before.Name, "a" + std::string(1, '\0') + std::string(16, '\xBD'));

    EXPECT_EQ(ShowAndPress("butOK"), 1u);
    EXPECT_EQ(Send(1029), 1u);
    TRenamed after = Rename("a");
    EXPECT_EQ(after.Output, std::string(1, '\0') + std::string(3, '\xBD'));
    EXPECT_EQ(NameOf(after), "b");
}

// A damaged count used to keep message 1024 writing defaults for ever; the
// load is bounded and its defaults go to the store in one write, and OK
// saves what was loaded.
TEST_F(PluginProtocolTest, HugeStoredCountStartsAndSavesBounded) {
#if defined(LEXISHIFT_SANITIZED)
    // The headless tree view takes its 65535 rows down in quadratic time:
    // seconds here, minutes under the sanitizers.
    GTEST_SKIP() << "too slow under the sanitizers";
#endif
    Put("TotChanger", test::Dword(0x7FFFFFFF));
    Put("Mask0001", test::Text("a"));
    Put("Value0001", test::Text("b"));
    EXPECT_EQ(Start(), 0u);
    EXPECT_EQ(Stored("MaskFFFF"), test::Text(""));
    EXPECT_FALSE(Stored("Mask10000"));
    EXPECT_EQ(ShowAndPress("butOK"), 1u);
    EXPECT_EQ(Stored("TotChanger"), test::Dword(0xFFFF));
    EXPECT_EQ(NameOf(Rename("a")), "b");
}

TEST_F(PluginProtocolTest, OptionsResultFollowsHowTheWindowEnds) {
    Start();
    EXPECT_EQ(ShowAndPress("butOK"), 1u);
    EXPECT_EQ(ShowOptions([](ui::TForm& f) { ui::user::CloseBox(f); }), 1u);  // stays active
    EXPECT_EQ(ShowAndPress("butCancel"), 0u);
    EXPECT_EQ(ShowOptions([](ui::TForm& f) { ui::user::CloseBox(f); }), 0u);  // stays inactive
    EXPECT_EQ(Send(1029), 0u);
}

TEST_F(PluginProtocolTest, RenamingUsesTheRulesOfTheWindow) {
    Start();
    EXPECT_EQ(ShowOptions([](ui::TForm& f) {
                  AddRule(f, "a", "b");
                  AddRule(f, "b", "c");
                  ui::user::Click(Button(f, "butOK"));
              }),
              1u);
    EXPECT_EQ(NameOf(Rename("a.txt")), "c.txt");
    EXPECT_EQ(Stored("TotChanger"), test::Dword(2));
    EXPECT_EQ(Stored("Mask0002"), test::Text("b"));

    // A title-bar close after edits: the live list renames with them, the
    // store keeps the last OK.
    ShowOptions([](ui::TForm& f) {
        AddRule(f, "c", "d");
        ui::user::CloseBox(f);
    });
    EXPECT_EQ(NameOf(Rename("a")), "d");
    EXPECT_EQ(Stored("TotChanger"), test::Dword(2));
}

TEST_F(PluginProtocolTest, ActivationCallbacksCarryTheHostData) {
    Start();
    ShowOptions([](ui::TForm& f) {
        ui::user::SwitchAway(f);
        ui::user::SwitchBack(f);
        ui::user::Click(Button(f, "butOK"));
    });
    // Shown (active), away, back, closed (inactive).
    EXPECT_EQ(Activations(), (Calls{{2053, HostData}, {2053, HostData}, {2053, HostData}, {2053, HostData}}));
}

TEST_F(PluginProtocolTest, DisplayNameIsOneConstantText) {
    TPluginWord first = Send(1027);
    Start();
    EXPECT_EQ(Send(1027), first);
    ASSERT_NE(first, 0u);
    EXPECT_STREQ(reinterpret_cast<const char*>(first), "Lexishift");
}

TEST_F(PluginProtocolTest, MessagesOutsideTheProtocolChangeNothing) {
    Start();
    ShowAndPress("butOK");
    const std::string store = StoreBytes();
    const std::size_t calls = host.Received.size();
    for (std::uint32_t msg : {0u, 1023u, 1026u, 1030u, 1031u, 1032u, 1033u, 1035u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(msg);
        EXPECT_EQ(Send(msg, 1, 1), 0u);
    }
    EXPECT_EQ(Send(1029), 1u);
    EXPECT_EQ(StoreBytes(), store);
    EXPECT_EQ(host.Received.size(), calls);
}

TEST_F(PluginProtocolTest, CloseMessageClosesAndDeactivates) {
    Start();
    ShowAndPress("butOK");
    EXPECT_EQ(Send(1028, 0), 0u);  // hidden window
    EXPECT_EQ(Send(1029), 0u);

    ShowAndPress("butOK");
    // The host closes the window while it shows (from its callback, say).
    TPluginWord inner = 99;
    int top = 0;
    EXPECT_EQ(ShowOptions([&](ui::TForm& f) {
                  f.SetTop(123);
                  top = f.Top();
                  inner = Send(1028, 0);
                  EXPECT_FALSE(f.Visible());
              }),
              0u);
    EXPECT_EQ(inner, 0u);
    EXPECT_EQ(Stored("WinTop"), test::Dword(static_cast<std::uint32_t>(top)));  // closed: placement saved
}

TEST_F(PluginProtocolTest, DeactivateMessageClearsTheFlagAndClosesAVisibleWindow) {
    Start();
    ShowAndPress("butOK");
    const std::string store = StoreBytes();
    EXPECT_EQ(Send(1025), 0u);  // hidden: only the flag
    EXPECT_EQ(Send(1029), 0u);
    EXPECT_EQ(StoreBytes(), store);

    ShowAndPress("butOK");
    host.During = [this](std::uint32_t code) {
        if (code == 2053) {
            host.During = nullptr;
            EXPECT_EQ(Send(1025), 0u);  // inside the activation callback of the show
        }
    };
    EXPECT_EQ(ShowOptions([](ui::TForm& f) { EXPECT_FALSE(f.Visible()); }), 0u);
    EXPECT_EQ(Send(1029), 0u);
}

TEST_F(PluginProtocolTest, MessagesBeforeStartupGetSafeAnswers) {
    EXPECT_EQ(Send(1025), 0u);
    ui::user::QueueModalScript([](ui::TForm& f) { ui::user::CloseBox(f); });
    EXPECT_EQ(Send(1028, 1), 0u);  // no window yet: nothing shown
    EXPECT_EQ(ui::user::PendingModalScripts(), 1u);
    EXPECT_EQ(Send(1028, 0), 0u);
    EXPECT_EQ(Send(1029), 0u);
    TRenamed r = Rename("a");
    EXPECT_EQ(r.Output, std::string(4, '\xBD'));
    EXPECT_TRUE(host.Received.empty());
}

TEST_F(PluginProtocolTest, SecondStartupKeepsTheWindowAndDeactivates) {
    Start();
    ShowOptions([](ui::TForm& f) {
        AddRule(f, "a", "b");
        ui::user::Click(Button(f, "butOK"));
    });
    EXPECT_EQ(Start(7), 0u);
    EXPECT_EQ(host.Received.back(), (std::pair<std::uint32_t, TPluginWord>{2048, 0}));
    EXPECT_EQ(Send(1029), 0u);
    host.Received.clear();
    ShowOptions([](ui::TForm& f) {
        EXPECT_EQ(List(f).RootNodeCount(), 1u);  // the same window, the same rules
        ui::user::CloseBox(f);
    });
    EXPECT_EQ(Activations(), (Calls{{2053, 7}, {2053, 7}}));
}

TEST_F(PluginProtocolTest, NullCallbackIsNeverCalled) {
    EXPECT_EQ(Send(1024, 0, HostData), 0u);
    EXPECT_EQ(ShowAndPress("butOK"), 1u);
    EXPECT_TRUE(host.Received.empty());
}

TEST_F(PluginProtocolTest, FailedStartupLeavesNoWindowAndALaterOneRetries) {
    test::WriteFileBytes(StorePath(), "this is no store file\r\n");
    EXPECT_EQ(Start(), 0u);
    ui::user::QueueModalScript([](ui::TForm& f) { ui::user::CloseBox(f); });
    EXPECT_EQ(Send(1028, 1), 0u);
    EXPECT_EQ(ui::user::PendingModalScripts(), 1u);  // nothing was shown
    ui::user::ClearModalScripts();

    test::WriteFileBytes(StorePath(), "");
    EXPECT_EQ(Start(), 0u);
    EXPECT_EQ(ShowAndPress("butOK"), 1u);
}

TEST_F(PluginProtocolTest, ErrorsDuringAShowAreAnsweredWithTheFlag) {
    Start();
    ShowAndPress("butOK");
    EXPECT_EQ(Send(1028, 1), 1u);  // the toolkit refuses: no user script
    EXPECT_EQ(ShowOptions([](ui::TForm&) { throw std::runtime_error("the user vanished"); }), 1u);
    // The window is usable again afterwards.
    EXPECT_EQ(ShowAndPress("butCancel"), 0u);
}

TEST_F(PluginProtocolTest, UnloadSavesNothingAndCallsNobody) {
    Start();
    ShowOptions([](ui::TForm& f) {
        AddRule(f, "a", "b");
        ui::user::CloseBox(f);
    });
    const std::string store = StoreBytes();
    const Calls calls = host.Received;
    Unload();
    EXPECT_EQ(StoreBytes(), store);
    EXPECT_EQ(host.Received, calls);

    // A new load starts from zero and finds only what OK stored: nothing.
    Load();
    EXPECT_EQ(Send(1029), 0u);
    Start();
    ShowOptions([](ui::TForm& f) {
        EXPECT_EQ(List(f).RootNodeCount(), 0u);
        ui::user::CloseBox(f);
    });
}

}  // namespace
}  // namespace lexishift
