// The real options window of Lexishift.dll, played with real mouse and
// keyboard input from the host's side while the host sits in 1028: four
// shows in one load, ending with OK, Cancel, the close box and Enter. Each
// checks the list view's rows, the registry values and what 1034 does with
// the rules, and that the host hears every activation change. The first
// show leaves a screenshot of the window, options-window.png, in the
// working folder (the build folder under CTest). Then the status line, the
// list's marks, the keys and the tester on one show, the columns with many
// rules, and (run by RunAtDpis.cmake at 96, 120, 144 and 192 DPI) a check
// that no text is clipped, with a screenshot per DPI.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "DllFixture.h"
#include "PngWriter.h"

namespace lexishift::test {
namespace {

const char* const ControlNames[] = {"butAdd",    "butModify", "butRemove", "sbUp",           "sbDn",
                                    "vtList",    "Label1",    "edMask",    "Label2",         "edChange",
                                    "butOK",     "butCancel", "lblStatus", "lblTry",         "edTry",
                                    "lblChainResult", "lblRuleResult"};

struct TRuleText {
    const char* Mask;
    const char* Value;
};
const TRuleText Swap{"^(\\d+)-(.*)\\.jpg$", "$2-$1.jpg"};
const TRuleText Extension{"\\.jpeg$", ".jpg"};
const TRuleText Prefix{"^IMG_", "photo_"};

using TRows = std::vector<std::string>;

// mask|value|x (checked) or - (unchecked), as the list view shows them.
TRows Rows(TWindowDriver& driver, HWND list) {
    TRows rows;
    for (int row = 0; row < driver.RowCount(list); ++row) {
        rows.push_back(driver.CellText(list, row, 0) + "|" + driver.CellText(list, row, 1) +
                       (driver.Checked(list, row) ? "|x" : "|-"));
    }
    return rows;
}

std::string Row(const TRuleText& rule, bool checked) {
    return std::string(rule.Mask) + "|" + rule.Value + (checked ? "|x" : "|-");
}

void Expect(bool condition, const std::string& what) {
    if (!condition) throw EDriverError(what);
}

void ExpectRows(TWindowDriver& driver, HWND list, const TRows& expected, const std::string& when) {
    const TRows actual = Rows(driver, list);
    std::string shown;
    for (const std::string& row : actual) shown += "\n  " + row;
    Expect(actual == expected, "rows " + when + ":" + shown);
}

HWND FocusOf(HWND window) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info);
    return info.hwndFocus;
}

RECT ClientBounds(HWND control) {
    RECT rect;
    GetWindowRect(control, &rect);
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// Every control shows, lies inside the client area, overlaps no other and
// carries a caption where it has one.
void ExpectTidy(TWindowDriver& driver, HWND form) {
    RECT client;
    GetClientRect(form, &client);
    std::vector<std::pair<std::string, RECT>> placed;
    for (const char* name : ControlNames) {
        HWND control = driver.Control(form, name);
        const RECT r = ClientBounds(control);
        Expect(IsWindowVisible(control), std::string(name) + " is not visible");
        Expect(r.right - r.left >= 16 && r.bottom - r.top >= 12, std::string(name) + " is too small to read");
        Expect(r.left >= 0 && r.top >= 0 && r.right <= client.right && r.bottom <= client.bottom,
               std::string(name) + " lies outside the window");
        for (const auto& [other, bounds] : placed) {
            RECT overlap;
            Expect(!IntersectRect(&overlap, &r, &bounds), std::string(name) + " overlaps " + other);
        }
        placed.emplace_back(name, r);
        if (std::string(name).rfind("but", 0) == 0 || std::string(name).rfind("sb", 0) == 0 ||
            std::string(name).rfind("Label", 0) == 0) {
            Expect(!driver.Text(control).empty(), std::string(name) + " has no caption");
        }
    }
}

void AddRule(TWindowDriver& driver, HWND form, const TRuleText& rule, int rowsAfter) {
    HWND list = driver.Control(form, "vtList");
    driver.TypeInto(driver.Control(form, "edMask"), rule.Mask);
    driver.TypeInto(driver.Control(form, "edChange"), rule.Value);
    driver.Click(driver.Control(form, "butAdd"));
    driver.WaitUntil([&] { return driver.RowCount(list) == rowsAfter; }, "row " + std::to_string(rowsAfter));
    Expect(driver.FocusedRow(list) == rowsAfter - 1, "the added rule is not the focused row");
}

class OptionsWindowTest : public TDllTest {
protected:
    void ExpectActivationPair(std::size_t before) {
        const auto& calls = plugin->Activations();
        ASSERT_EQ(calls.size(), before + 2) << "one activation and one deactivation per show";
        EXPECT_TRUE(std::all_of(calls.begin(), calls.end(), [](std::uint32_t d) { return d == TestHostData; }));
    }
};

TEST_F(OptionsWindowTest, AddTickMoveOkThenCancelThenCloseBoxThenEnter) {
    Start();
    std::size_t activations = 0;

    // 1: three rules added, one switched off, one moved up; OK.
    const bool ok = ShowOptions([&](TWindowDriver& driver, HWND form) {
        Expect(!IsWindowEnabled(owner), "the host window is enabled during the modal show");
        // No rule yet: the mask box has the focus.
        driver.WaitUntil([&] { return FocusOf(form) == driver.Control(form, "edMask"); }, "the focus in the mask box");
        ExpectTidy(driver, form);
        HWND list = driver.Control(form, "vtList");
        AddRule(driver, form, Swap, 1);
        AddRule(driver, form, Extension, 2);
        AddRule(driver, form, Prefix, 3);
        // Focusing a row loads its texts into the edit boxes.
        driver.ClickRow(list, 1);
        driver.WaitUntil([&] { return driver.Text(driver.Control(form, "edMask")) == Extension.Mask; },
                         "the mask box to show the focused rule");
        // A click on a box switches the rule off and leaves the focus.
        driver.ClickCheckBox(list, 2);
        driver.WaitUntil([&] { return !driver.Checked(list, 2); }, "row 3 to be unchecked");
        Expect(driver.FocusedRow(list) == 1, "the check box click moved the focus");
        // Up moves the focused rule; the speed button leaves the keyboard focus in the list.
        driver.Click(driver.Control(form, "sbUp"));
        driver.WaitUntil([&] { return driver.CellText(list, 0, 0) == Extension.Mask; }, "the rule to move up");
        Expect(driver.FocusedRow(list) == 0, "the moved rule lost the focus");
        Expect(!IsWindowEnabled(driver.Control(form, "sbUp")), "Up is enabled on the first row");
        Expect(FocusOf(list) == list, "the speed button took the keyboard focus");
        ExpectRows(driver, list, {Row(Extension, true), Row(Swap, true), Row(Prefix, false)}, "after the move");

        InvalidateRect(form, nullptr, TRUE);
        driver.Send(form, WM_NULL, 0, 0);
        Sleep(300);
        const TImage shot = CaptureWindow(form);
        WritePng("options-window.png", shot);
        Expect(DistinctColours(shot) > 8, "the screenshot is blank");

        driver.Click(driver.Control(form, "butOK"));
    });
    EXPECT_TRUE(ok);
    EXPECT_TRUE(IsWindowEnabled(owner));
    ExpectActivationPair(activations);
    activations = plugin->Activations().size();
    EXPECT_TRUE(plugin->Query());
    EXPECT_EQ(Describe(Stored("TotChanger")), "REG_DWORD 3");
    EXPECT_EQ(Describe(Stored("Mask0001")), Describe(Sz(Extension.Mask)));
    EXPECT_EQ(Describe(Stored("Value0001")), Describe(Sz(Extension.Value)));
    EXPECT_EQ(Describe(Stored("Mask0002")), Describe(Sz(Swap.Mask)));
    EXPECT_EQ(Describe(Stored("Value0003")), Describe(Sz(Prefix.Value)));
    EXPECT_EQ(Describe(Stored("Enabled0001")), "REG_DWORD 1");
    EXPECT_EQ(Describe(Stored("Enabled0003")), "REG_DWORD 0");
    for (const char* bound : {"WinTop", "WinLeft", "WinWidth", "WinHeight"}) {
        EXPECT_EQ(Stored(bound).value_or(TStored{}).Type, static_cast<DWORD>(REG_DWORD)) << bound;
    }
    EXPECT_EQ(plugin->Rename("12-cat.jpeg").Name, "cat-12.jpg");
    EXPECT_EQ(plugin->Rename("IMG_1.jpeg").Name, "IMG_1.jpg");

    // 2: edits, then Cancel: nothing stored, renaming off.
    const bool cancelled = ShowOptions([&](TWindowDriver& driver, HWND form) {
        HWND list = driver.Control(form, "vtList");
        ExpectRows(driver, list, {Row(Extension, true), Row(Swap, true), Row(Prefix, false)}, "at the second show");
        AddRule(driver, form, TRuleText{"new", "rule"}, 4);
        // The captions' mnemonics take the keyboard to their boxes.
        driver.PressKeyWithAlt('K');
        driver.WaitUntil([&] { return FocusOf(form) == driver.Control(form, "edMask"); }, "Alt+K to reach the mask box");
        driver.PressKeyWithAlt('W');
        driver.WaitUntil([&] { return FocusOf(form) == driver.Control(form, "edChange"); },
                         "Alt+W to reach the value box");
        driver.ClickCheckBox(list, 2);
        driver.WaitUntil([&] { return driver.Checked(list, 2); }, "row 3 to be checked");
        driver.Click(driver.Control(form, "butCancel"));
    });
    EXPECT_FALSE(cancelled);
    ExpectActivationPair(activations);
    activations = plugin->Activations().size();
    EXPECT_FALSE(plugin->Query());
    EXPECT_EQ(Describe(Stored("TotChanger")), "REG_DWORD 3");
    EXPECT_EQ(Describe(Stored("Mask0004")), "missing");
    EXPECT_EQ(Describe(Stored("Enabled0003")), "REG_DWORD 0");
    EXPECT_TRUE(plugin->Rename("12-cat.jpeg").NameUntouched);

    // 3: an edit, then the close box: kept in the window, not stored, the flag as it was.
    StoreNumber("WinTop", 0);
    const bool closed = ShowOptions([&](TWindowDriver& driver, HWND form) {
        HWND list = driver.Control(form, "vtList");
        ExpectRows(driver, list, {Row(Extension, true), Row(Swap, true), Row(Prefix, false)}, "after Cancel");
        driver.ClickCheckBox(list, 2);
        driver.WaitUntil([&] { return driver.Checked(list, 2); }, "row 3 to be checked");
        driver.ClickCloseBox(form);
    });
    EXPECT_FALSE(closed);
    ExpectActivationPair(activations);
    activations = plugin->Activations().size();
    EXPECT_EQ(Describe(Stored("Enabled0003")), "REG_DWORD 0");
    EXPECT_NE(Describe(Stored("WinTop")), "REG_DWORD 0") << "closing saves the placement";

    // 4: the edit is still there; a wider window stretches the boxes; Enter is OK.
    LONG widthBefore = 0;
    const bool entered = ShowOptions([&](TWindowDriver& driver, HWND form) {
        HWND list = driver.Control(form, "vtList");
        ExpectRows(driver, list, {Row(Extension, true), Row(Swap, true), Row(Prefix, true)}, "after the close box");
        RECT outer;
        GetWindowRect(form, &outer);
        widthBefore = outer.right - outer.left;
        HWND value = driver.Control(form, "edChange");
        RECT client;
        GetClientRect(form, &client);
        const LONG marginBefore = client.right - ClientBounds(value).right;
        driver.DragCorner(form, 120, 60);
        driver.WaitUntil(
            [&] {
                GetWindowRect(form, &outer);
                return outer.right - outer.left == widthBefore + 120;
            },
            "the window to be 120 pixels wider");
        driver.WaitUntil(
            [&] {
                GetClientRect(form, &client);
                return std::abs(client.right - ClientBounds(value).right - marginBefore) <= 1;
            },
            "the value box to follow the right edge");
        RECT listBounds = ClientBounds(list);
        Expect(listBounds.right - listBounds.left == ClientBounds(driver.Control(form, "edChange")).right - 8 &&
                   client.bottom - ClientBounds(driver.Control(form, "butOK")).bottom == 8,
               "the list does not take the new room");
        ExpectTidy(driver, form);
        const LONG listHeight = ClientBounds(list).bottom - ClientBounds(list).top;
        InvalidateRect(form, nullptr, TRUE);
        Sleep(300);
        WritePng("options-window-resized.png", CaptureWindow(form));
        // Not smaller than at its first show.
        driver.DragCorner(form, -300, -200);
        driver.WaitUntil([&] { return ClientBounds(list).bottom - ClientBounds(list).top < listHeight; },
                         "the list to shrink back");
        GetWindowRect(form, &outer);
        Expect(outer.right - outer.left == widthBefore, "the window is narrower than at its first show");
        driver.DragCorner(form, 120, 60);
        driver.WaitUntil([&] { return ClientBounds(list).bottom - ClientBounds(list).top == listHeight; },
                         "the list to grow again");
        driver.ClickRow(list, 0);
        driver.PressKey(VK_RETURN);
    });
    EXPECT_TRUE(entered);
    ExpectActivationPair(activations);
    EXPECT_TRUE(plugin->Query());
    EXPECT_EQ(Describe(Stored("Enabled0003")), "REG_DWORD 1");
    EXPECT_EQ(Describe(Stored("WinWidth")), "REG_DWORD " + std::to_string(widthBefore + 120));
    EXPECT_EQ(plugin->Rename("IMG_1.jpeg").Name, "photo_1.jpg");
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// One show: the status line, the list's marks, Unicode input, the keys and
// the tester, on the real window; OK then stores the rules as typed.
TEST_F(OptionsWindowTest, StatusLineMarksKeysAndTester) {
    StoreRules({{"^IMG_", "photo_"}, {"(abc", "x"}, {"\\.jpeg$", ""}});
    Start();
    const bool ok = ShowOptions([&](TWindowDriver& driver, HWND form) {
        HWND list = driver.Control(form, "vtList");
        HWND mask = driver.Control(form, "edMask");
        HWND value = driver.Control(form, "edChange");
        HWND status = driver.Control(form, "lblStatus");
        // The broken mask is marked in the list, the others are not.
        Expect(driver.RowImage(list, 0) == 0 && driver.RowImage(list, 1) == 1 && driver.RowImage(list, 2) == 0,
               "the error mark is not on row 2 alone");
        // The engine's message and position while typing.
        driver.TypeInto(mask, "[z-a]");
        driver.WaitUntil([&] { return Contains(driver.Text(status), "Invalid [] Range at position 3"); },
                         "the status line to name the bad range");
        // A character the ANSI code page cannot hold stays as typed, and
        // Add cannot be used.
        driver.TypeWideInto(value, L"\u03a9");
        driver.WaitUntil([&] { return Contains(driver.Text(status), "U+03A9"); }, "the status line to name U+03A9");
        // Left, the mask box marks the error's place: "-" of "[z-a]".
        DWORD markStart = 0, markEnd = 0;
        driver.Send(mask, EM_GETSEL, reinterpret_cast<WPARAM>(&markStart), reinterpret_cast<LPARAM>(&markEnd));
        Expect(markStart == 2 && markEnd == 3, "the mask box does not mark position 3");
        Expect(!IsWindowEnabled(driver.Control(form, "butAdd")), "Add is enabled with U+03A9 in the value");
        // Tab goes from the value box down to the name box, as the window looks.
        driver.PressKey(VK_TAB);
        driver.WaitUntil([&] { return FocusOf(form) == driver.Control(form, "edTry"); }, "Tab to reach the name box");
        driver.PressKeyWithAlt('K');
        driver.PressKeyWithAlt('T');
        driver.WaitUntil([&] { return FocusOf(form) == driver.Control(form, "edTry"); }, "Alt+T to reach the name box");
        // An empty value, and Enter in the box adds instead of OK.
        driver.TypeInto(value, "");
        driver.TypeInto(mask, "\\.tmp$");
        driver.WaitUntil([&] { return Contains(driver.Text(status), "Not applied yet"); }, "the edit to be pending");
        driver.PressKey(VK_RETURN);
        driver.WaitUntil([&] { return driver.RowCount(list) == 4; }, "Enter to add the rule");
        Expect(IsWindowVisible(form), "Enter closed the window");
        Expect(driver.CellText(list, 3, 0) == "\\.tmp$" && driver.CellText(list, 3, 1).empty(), "the added rule");
        // Ctrl+Up moves the focused rule, Del removes one, F2 goes to the mask box.
        driver.ClickRow(list, 3);
        driver.WaitUntil([&] { return FocusOf(form) == list; }, "the focus in the list");
        driver.PressKeyWithCtrl(VK_UP);
        driver.WaitUntil([&] { return driver.CellText(list, 2, 0) == "\\.tmp$"; }, "Ctrl+Up to move the rule");
        Expect(driver.FocusedRow(list) == 2, "the moved rule lost the focus");
        driver.ClickRow(list, 1);
        driver.WaitUntil([&] { return driver.FocusedRow(list) == 1; }, "row 2 to be focused");
        driver.PressKey(VK_DELETE);
        driver.WaitUntil([&] { return driver.RowCount(list) == 3; }, "Del to remove the broken rule");
        driver.PressKey(VK_F2);
        driver.WaitUntil([&] { return FocusOf(form) == mask; }, "F2 to reach the mask box");
        // The move buttons' mnemonics: Alt+D moves the focused rule down, Alt+U up.
        Expect(driver.Text(driver.Control(form, "sbUp")) == "&Up" && driver.Text(driver.Control(form, "sbDn")) == "&Down",
               "the move buttons have no mnemonics");
        driver.PressKeyWithAlt('D');
        driver.WaitUntil([&] { return driver.FocusedRow(list) == 2 && driver.CellText(list, 2, 0) == "\\.tmp$"; },
                         "Alt+D to move the rule down");
        driver.PressKeyWithAlt('U');
        driver.WaitUntil([&] { return driver.FocusedRow(list) == 1 && driver.CellText(list, 1, 0) == "\\.tmp$"; },
                         "Alt+U to move the rule up");
        driver.DoubleClickRow(list, 0);
        driver.WaitUntil([&] { return FocusOf(form) == mask && driver.Text(mask) == "^IMG_"; },
                         "a double click to reach the mask box");
        // The tester: the chain and the rule alone.
        driver.TypeInto(driver.Control(form, "edTry"), "IMG_7.tmp");
        driver.WaitUntil(
            [&] { return driver.Text(driver.Control(form, "lblChainResult")) == "All enabled rules: \"photo_7\""; },
            "the chain's result");
        driver.WaitUntil([&] { return Contains(driver.Text(driver.Control(form, "lblRuleResult")), "[IMG_]7.tmp"); },
                         "the rule's match");
        // With the focus elsewhere, the name box selects the focused rule's match.
        driver.ClickRow(list, 1);
        DWORD start = 0, end = 0;
        driver.WaitUntil(
            [&] {
                driver.Send(driver.Control(form, "edTry"), EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                            reinterpret_cast<LPARAM>(&end));
                return start == 5 && end == 9;
            },
            "the name box to select \".tmp\"");
        driver.Click(driver.Control(form, "butOK"));
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(Describe(Stored("TotChanger")), "REG_DWORD 3");
    EXPECT_EQ(Describe(Stored("Mask0002")), Describe(Sz("\\.tmp$")));
    EXPECT_EQ(Describe(Stored("Value0002")), Describe(Sz("")));
    EXPECT_EQ(Describe(Stored("TryName")), Describe(Sz("IMG_7.tmp")));
    EXPECT_EQ(plugin->Rename("IMG_7.tmp").Name, "photo_7");
}

// Run once per DPI by RunAtDpis.cmake, which sets LogPixels first; skipped
// without LEXISHIFT_TEST_DPI. No caption, edit text or button text may be
// cut off, and the window is kept as options-window-<dpi>dpi.png.
TEST_F(OptionsWindowTest, NothingIsClippedAtTheScreensDpi) {
    const char* wanted = std::getenv("LEXISHIFT_TEST_DPI");
    if (wanted == nullptr) GTEST_SKIP() << "LEXISHIFT_TEST_DPI is not set";
    const int dpi = std::atoi(wanted);
    SetProcessDPIAware();  // the host takes the screen's DPI
    HDC screen = GetDC(nullptr);
    ASSERT_EQ(GetDeviceCaps(screen, LOGPIXELSY), dpi) << "LogPixels did not reach this process";
    ReleaseDC(nullptr, screen);
    StoreRules({{"^IMG_(\\d+)", "photo-$1"}, {"(abc", "x"}});
    Start();
    const bool ok = ShowOptions([&](TWindowDriver& driver, HWND form) {
        if (dpi == 96) {
            // The pixel geometry of 96 DPI stays as it was.
            RECT client;
            GetClientRect(form, &client);
            Expect(client.right == 520 && client.bottom == 393,
                   "client area " + std::to_string(client.right) + "x" + std::to_string(client.bottom) + " at 96 DPI");
        }
        driver.TypeInto(driver.Control(form, "edTry"), "IMG_12.jpg");
        driver.ClickRow(driver.Control(form, "vtList"), 0);
        driver.Send(form, WM_NULL, 0, 0);
        ExpectTidy(driver, form);
        for (const char* name : ControlNames) {
            HWND control = driver.Control(form, name);
            const std::wstring text = driver.WideText(control);
            HDC dc = GetDC(control);
            HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(driver.Send(control, WM_GETFONT, 0, 0)));
            RECT extent{0, 0, 0, 0};
            DrawTextW(dc, text.empty() ? L"Ag" : text.c_str(), -1, &extent, DT_CALCRECT | DT_SINGLELINE);
            SelectObject(dc, old);
            ReleaseDC(control, dc);
            RECT client;
            GetClientRect(control, &client);
            const std::string what = std::string(name) + " at " + std::to_string(dpi) + " DPI: text " +
                                     std::to_string(extent.right) + "x" + std::to_string(extent.bottom) +
                                     ", control " + std::to_string(client.right) + "x" + std::to_string(client.bottom);
            const std::string n(name);
            const bool button = n.rfind("but", 0) == 0 || n.rfind("sb", 0) == 0;
            // The status line and the results hold texts of any length;
            // one that does not fit ends in "..." (their height is checked).
            const bool longText = n == "lblStatus" || n == "lblChainResult" || n == "lblRuleResult";
            const bool edit = n.rfind("ed", 0) == 0;
            // Buttons draw their text inside a 3-pixel frame; edit boxes
            // inside a margin of 1 pixel at top and bottom.
            const int spare = button ? 6 : edit ? 2 : 0;
            if (n != "vtList") Expect(extent.bottom + spare <= client.bottom, what + " (height)");
            if (!longText && !edit && n != "vtList") Expect(extent.right + spare <= client.right, what + " (width)");
        }
        // The list's header shows its captions whole, and the rows need no
        // horizontal scroll bar.
        HWND list = driver.Control(form, "vtList");
        Expect((GetWindowLongA(list, GWL_STYLE) & WS_HSCROLL) == 0, "the list shows a horizontal scroll bar");
        HWND header = reinterpret_cast<HWND>(driver.Send(list, LVM_GETHEADER, 0, 0));
        for (int column = 0; column < 2; ++column) {
            wchar_t caption[64] = {};
            HDITEMW item{};
            item.mask = HDI_TEXT;
            item.pszText = caption;
            item.cchTextMax = 64;
            SendMessageW(header, HDM_GETITEMW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&item));
            RECT bounds{};
            driver.Send(header, HDM_GETITEMRECT, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&bounds));
            HDC dc = GetDC(header);
            HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(driver.Send(header, WM_GETFONT, 0, 0)));
            RECT extent{0, 0, 0, 0};
            DrawTextW(dc, caption, -1, &extent, DT_CALCRECT | DT_SINGLELINE);
            SelectObject(dc, old);
            ReleaseDC(header, dc);
            Expect(extent.right + 12 <= bounds.right - bounds.left && extent.bottom <= bounds.bottom - bounds.top,
                   "header column " + std::to_string(column) + " clips its caption at " + std::to_string(dpi) + " DPI");
        }
        InvalidateRect(form, nullptr, TRUE);
        driver.Send(form, WM_NULL, 0, 0);
        Sleep(300);
        const TImage shot = CaptureWindow(form);
        WritePng("options-window-" + std::to_string(dpi) + "dpi.png", shot);
        Expect(DistinctColours(shot) > 8, "the screenshot is blank");
        driver.Click(driver.Control(form, "butCancel"));
    });
    EXPECT_FALSE(ok);
}

// Columns fit the list: rules enough for a vertical scroll bar bring no
// horizontal one.
TEST_F(OptionsWindowTest, ManyRulesBringNoHorizontalScrollBar) {
    std::vector<TRule> rules;
    for (int i = 0; i < 30; ++i) rules.push_back({"mask" + std::to_string(i), "value"});
    StoreRules(rules);
    Start();
    ShowOptions([&](TWindowDriver& driver, HWND form) {
        HWND list = driver.Control(form, "vtList");
        driver.Send(list, WM_NULL, 0, 0);
        const LONG style = GetWindowLongA(list, GWL_STYLE);
        Expect((style & WS_VSCROLL) != 0, "30 rules and no vertical scroll bar");
        Expect((style & WS_HSCROLL) == 0, "a horizontal scroll bar came with the vertical one");
        driver.Click(driver.Control(form, "butCancel"));
    });
}

// WM_DPICHANGED, as when the window is dragged to a screen of twice the
// DPI: the window takes the suggested bounds, the controls a font for the
// new DPI and a layout for it, and no caption is cut off.
TEST_F(OptionsWindowTest, ADpiChangeLaysTheWindowOutAgain) {
    Start();
    ShowOptions([&](TWindowDriver& driver, HWND form) {
        HWND mask = driver.Control(form, "edMask");
        HWND label = driver.Control(form, "Label2");
        const RECT maskBefore = ClientBounds(mask);
        RECT outer;
        GetWindowRect(form, &outer);
        RECT suggested{outer.left, outer.top, outer.left + 2 * (outer.right - outer.left),
                       outer.top + 2 * (outer.bottom - outer.top)};
        driver.Send(form, WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&suggested));
        const RECT maskAfter = ClientBounds(mask);
        Expect(maskAfter.bottom - maskAfter.top >= 2 * (maskBefore.bottom - maskBefore.top) - 2,
               "the mask box did not grow with the DPI");
        HFONT font = reinterpret_cast<HFONT>(driver.Send(label, WM_GETFONT, 0, 0));
        LOGFONTA logFont{};
        GetObjectA(font, sizeof logFont, &logFont);
        HFONT formFont = reinterpret_cast<HFONT>(driver.Send(form, WM_GETFONT, 0, 0));
        Expect(font == formFont, "the caption has another font than the window");
        HDC dc = GetDC(label);
        HGDIOBJ old = SelectObject(dc, font);
        RECT extent{0, 0, 0, 0};
        const std::string caption = driver.Text(label);
        DrawTextA(dc, caption.c_str(), -1, &extent, DT_CALCRECT | DT_SINGLELINE);
        SelectObject(dc, old);
        ReleaseDC(label, dc);
        const RECT labelBounds = ClientBounds(label);
        Expect(extent.bottom >= 20, "the font did not grow with the DPI: " + std::to_string(logFont.lfHeight));
        Expect(extent.right <= labelBounds.right - labelBounds.left && extent.bottom <= labelBounds.bottom - labelBounds.top,
               "the value box's caption is cut off after the DPI change");
        ExpectTidy(driver, form);
        driver.Click(driver.Control(form, "butCancel"));
    });
}

// A stored size larger than the window's own is the user's: the captions
// and boxes stretch to it at once, before any resize.
TEST_F(OptionsWindowTest, ARestoredLargerSizeStretchesTheBoxesAtOnce) {
    StoreNumber("WinTop", 40);
    StoreNumber("WinLeft", 40);
    StoreNumber("WinWidth", 900);
    StoreNumber("WinHeight", 600);
    Start();
    ShowOptions([&](TWindowDriver& driver, HWND form) {
        RECT client;
        GetClientRect(form, &client);
        const RECT mask = ClientBounds(driver.Control(form, "edMask"));
        const RECT value = ClientBounds(driver.Control(form, "edChange"));
        Expect(client.right - value.right == 8, "the value box does not reach the right margin");
        Expect(std::abs((mask.right - mask.left) - (value.right - value.left)) <= 1, "the boxes share the room unevenly");
        Expect(ClientBounds(driver.Control(form, "edTry")).right == mask.right, "the name box does not follow the mask box");
        ExpectTidy(driver, form);
        driver.Click(driver.Control(form, "butCancel"));
    });
}

}  // namespace
}  // namespace lexishift::test
