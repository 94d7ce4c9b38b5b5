// The Win32 window toolkit on real windows: the order of a modal show's
// events and the owner window, exceptions from handlers, Enter, Esc and the
// close box through the dialog manager, edit and speed-button input, the
// tree view's rows mirrored into its list view (texts asked on demand),
// its focus and check boxes under the user's clicks, size events and the
// Tab order (the order of creation). Input is played with the toolkit's user-input helpers.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/UserInput.h"
#include "platform/ui/VirtualTrees.h"

namespace lexishift::ui {
namespace {

// A form with a few controls, owned by a window of the test.
class TTestForm : public TForm {
public:
    // The controls are members, so they are already built and tied to the form when this body
    // runs. The body only places and labels them, and DoCreate comes last so that it finds them
    // set up.
    TTestForm() : TForm("frmTest") {
        SetBounds(100, 100, 400, 300);
        edText.SetBounds(8, 230, 200, 21);  // below the others: Tab still starts here
        butOK.SetBounds(8, 40, 75, 25);
        butOK.SetCaption("OK");
        butOK.SetDefault(true);
        butCancel.SetBounds(90, 40, 75, 25);
        butCancel.SetCaption("Cancel");
        butCancel.SetCancel(true);
        sbStep.SetBounds(172, 40, 40, 25);
        sbStep.SetCaption("Step");
        vtRows.SetBounds(8, 72, 380, 150);
        DoCreate();
    }
    // Runs while the member controls are still alive: members are destroyed only after the
    // destructor's body, and the TForm base after them.
    ~TTestForm() override { DoDestroy(); }

    // The order of these five declarations is the order of creation, which
    // TabOrderFollowsTheCreationOrder expects as the Tab order. Moving a line here changes that
    // test's result.
    TEdit edText{*this, "edText"};
    TBitBtn butOK{*this, "butOK"};
    TBitBtn butCancel{*this, "butCancel"};
    TSpeedButton sbStep{*this, "sbStep"};
    TVirtualStringTree vtRows{*this, "vtRows"};
};

HWND WindowOf(const TControl& control);

// Gives each test a fresh visible owner window, a form owned by it and an empty event log.
// Handlers append to the log while a show runs, and the test compares the whole list afterwards,
// so a missing, extra or misplaced event fails it.
class ToolkitWin32Test : public ::testing::Test {
protected:
    void SetUp() override {
        // Cleared here and again in TearDown, so a script that one test queued but did not run
        // cannot play in the next test's show.
        user::ClearModalScripts();
        owner = CreateWindowExA(0, "STATIC", "owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, nullptr,
                                nullptr, GetModuleHandleA(nullptr), nullptr);
        // Set before the form is made: the form's window takes its owner from this handle, as the
        // first test checks.
        SetApplicationHandle(reinterpret_cast<TWindowHandle>(owner));
        form = std::make_unique<TTestForm>();
    }
    void TearDown() override {
        // The form goes first. Destroying a window also destroys the windows it owns, so the other
        // order would take the form's window away while its object still lives.
        form.reset();
        SetApplicationHandle(0);
        DestroyWindow(owner);
        user::ClearModalScripts();
    }

    // One modal show; a script that leaves the form showing is a failure
    // (and the form is hidden, so the show ends).
    void ShowWith(const std::function<void(TTestForm&)>& script) {
        // Queued before ShowModal because that call returns only when the show is over; the script
        // runs inside it. The script is captured by copy, and the form is reached through the
        // fixture rather than the TForm argument.
        user::QueueModalScript([this, script](TForm&) {
            script(*form);
            if (form->Visible()) {
                ADD_FAILURE() << "the script left the form showing";
                form->Hide();
            }
        });
        form->ShowModal();
    }

    HWND owner = nullptr;
    std::unique_ptr<TTestForm> form;
    // Shared by the handlers of the fixture and of the tests; the tree fixture empties it once its
    // rows are built.
    std::vector<std::string> events;
};

// Finds a control's window by name, since the tests need the raw handle for focus, Tab order and
// list-view messages. Only direct children of the form are searched, and null means that no child
// carries the name.
HWND WindowOf(const TControl& control) {
    // The toolkit names each control's window; find it among the form's children.
    HWND form = reinterpret_cast<HWND>(control.Parent().Handle());
    for (HWND child = GetWindow(form, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        // The property holds a global atom, not a string, so the name has to be read back through
        // the atom table. A child without the property yields 0 and is skipped.
        const auto atom = static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(GetPropA(child, "Lexishift.ControlName")));
        char name[64] = {};
        if (atom != 0 && GlobalGetAtomNameA(atom, name, sizeof name) && control.Name() == name) return child;
    }
    return nullptr;
}

TEST_F(ToolkitWin32Test, ModalShowRaisesItsEventsInOrderAndHoldsTheOwner) {
    TTestForm& f = *form;
    EXPECT_EQ(f.OwnerHandle(), reinterpret_cast<TWindowHandle>(owner));
    EXPECT_EQ(GetWindow(reinterpret_cast<HWND>(f.Handle()), GW_OWNER), owner);
    f.OnShow = [&] { events.push_back(std::string("show visible=") + (f.Visible() ? "1" : "0")); };
    // The default handler runs first, so Active() already shows the new state when the event is
    // logged. The low word of WParam is the activation state, 1 or 0 here; the high word tells
    // whether the window is minimized and is masked off.
    f.SetMessageHandler(MsgActivate, [&](TMessage& msg) {
        f.DefaultHandler(msg);
        events.push_back("activate " + std::to_string(msg.WParam & 0xFFFF) + " active=" + (f.Active() ? "1" : "0"));
    });
    // The action arrives as caHide, so a handler that leaves it alone lets Close hide the form.
    f.OnClose = [&](TCloseAction& action) {
        events.push_back("close");
        EXPECT_EQ(action, TCloseAction::caHide);
    };
    f.OnHide = [&] { events.push_back(std::string("hide visible=") + (f.Visible() ? "1" : "0")); };
    f.butOK.OnClick = [&] {
        events.push_back("ok");
        f.Close();
    };
    ShowWith([&](TTestForm& shown) {
        events.push_back("script");
        EXPECT_TRUE(shown.Modal());
        EXPECT_TRUE(IsWindowVisible(reinterpret_cast<HWND>(shown.Handle())));
        EXPECT_FALSE(IsWindowEnabled(owner));
        // A second show of a form already in a modal show is refused by an exception, and the
        // running show goes on: the click below still works.
        EXPECT_THROW(shown.ShowModal(), EUiError);
        user::Click(shown.butOK);
    });
    // OnShow sees Visible() already true and OnHide sees it already false. The deactivation comes
    // between OnClose and OnHide.
    EXPECT_EQ(events, (std::vector<std::string>{"show visible=1", "activate 1 active=1", "script", "ok", "close",
                                                "activate 0 active=0", "hide visible=0"}));
    EXPECT_FALSE(f.Visible());
    EXPECT_FALSE(f.Modal());
    EXPECT_FALSE(IsWindowVisible(reinterpret_cast<HWND>(f.Handle())));
    EXPECT_TRUE(IsWindowEnabled(owner));
}

TEST_F(ToolkitWin32Test, AnExceptionFromAHandlerEndsTheShowAndLeavesShowModal) {
    form->butOK.OnClick = [] { throw std::runtime_error("from the handler"); };
    // Queued directly instead of through ShowWith, whose check expects the script to hide the
    // form: here the exception itself has to end the show.
    user::QueueModalScript([](TForm& shown) { user::Click(static_cast<TTestForm&>(shown).butOK); });
    try {
        form->ShowModal();
        // Reached only if ShowModal returns normally, which would mean the exception was swallowed
        // on its way out.
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "from the handler");
    }
    EXPECT_FALSE(form->Visible());
    EXPECT_TRUE(IsWindowEnabled(owner));
    // The form can be shown again.
    form->butOK.OnClick = [this] { form->Close(); };
    ShowWith([](TTestForm& f) { user::Click(f.butOK); });
}

// ShowWindow goes past the form's own Hide and Close, yet the form has to notice: Visible() turns
// false, OnHide fires once, and the owner is enabled again.
TEST_F(ToolkitWin32Test, AWindowHiddenFromOutsideEndsTheShowWithItsEvents) {
    form->OnHide = [this] { events.push_back(std::string("hide visible=") + (form->Visible() ? "1" : "0")); };
    ShowWith([](TTestForm& f) { ShowWindow(reinterpret_cast<HWND>(f.Handle()), SW_HIDE); });
    EXPECT_EQ(events, (std::vector<std::string>{"hide visible=0"}));
    EXPECT_FALSE(form->Active());
    EXPECT_TRUE(IsWindowEnabled(owner));
}

// The two button handlers only count and never close, so the form stays up through every key press
// until the close box ends the show.
TEST_F(ToolkitWin32Test, EnterEscAndTheCloseBoxGoThroughTheDialogManager) {
    int ok = 0, cancel = 0, closes = 0;
    form->butOK.OnClick = [&] { ++ok; };
    form->butCancel.OnClick = [&] { ++cancel; };
    form->OnClose = [&](TCloseAction&) { ++closes; };
    ShowWith([&](TTestForm& f) {
        user::EnterText(f.edText, "abc");
        user::PressEnter(f);
        EXPECT_EQ(ok, 1);
        // With the default button disabled, Enter must click nothing, so the count stays at 1.
        f.butOK.SetEnabled(false);
        user::PressEnter(f);
        EXPECT_EQ(ok, 1);
        user::Click(f.butOK);  // disabled: no click either
        EXPECT_EQ(ok, 1);
        user::PressEscape(f);
        EXPECT_EQ(cancel, 1);
        user::CloseBox(f);  // closes, and is not Cancel
        EXPECT_EQ(closes, 1);
        EXPECT_EQ(cancel, 1);
    });
    EXPECT_FALSE(form->Visible());
}

TEST_F(ToolkitWin32Test, EditChangesAndSpeedButtonsLeaveTheFocus) {
    std::vector<std::string> texts;
    form->edText.OnChange = [&] { texts.push_back(form->edText.Text()); };
    form->edText.SetText("one");
    // Setting the text it already has raises no OnChange, hence a single entry in the list.
    form->edText.SetText("one");
    EXPECT_EQ(texts, (std::vector<std::string>{"one"}));
    int steps = 0;
    form->sbStep.OnClick = [&] { ++steps; };
    ShowWith([&](TTestForm& f) {
        texts.clear();
        user::EnterText(f.edText, "xy");
        EXPECT_EQ(f.edText.Text(), "xy");
        // Guards the back() below. A failed ASSERT leaves only this lambda, with the form still
        // showing; ShowWith then hides it, so the test cannot hang. How many changes the typing
        // raises is left open, and only the last text counts.
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts.back(), "xy");
        EXPECT_EQ(GetFocus(), WindowOf(f.edText));
        user::Click(f.sbStep);
        EXPECT_EQ(steps, 1);
        EXPECT_EQ(GetFocus(), WindowOf(f.edText));
        f.Hide();
    });
}

TEST_F(ToolkitWin32Test, SizeEventsOnlyWhenTheSizeChanges) {
    int resizes = 0;
    form->OnResize = [&] { ++resizes; };
    // A move alone, with the size kept at 400 by 300, raises no OnResize.
    form->SetBounds(120, 130, form->Width(), form->Height());
    EXPECT_EQ(resizes, 0);
    form->SetBounds(120, 130, 420, 310);
    EXPECT_EQ(resizes, 1);
    EXPECT_EQ(form->Width(), 420);
    EXPECT_EQ(form->Left(), 120);
    // The client area grows by 10 while the frame stays the same, so the outer width goes from 420
    // to 430.
    form->SetClientSize(form->ClientWidth() + 10, form->ClientHeight());
    EXPECT_EQ(resizes, 2);
    EXPECT_EQ(form->Width(), 430);
    ShowWith([&](TTestForm& f) {
        // The whole drag counts as one size change, from 2 to 3.
        user::DragSize(f, 500, 320);
        EXPECT_EQ(resizes, 3);
        EXPECT_EQ(f.Width(), 500);
        f.Hide();
    });
    // Controls keep the bounds they were given, even sizes no window can have.
    form->edText.SetBounds(4, 5, -10, 21);
    EXPECT_EQ(form->edText.Width(), -10);
}

TEST_F(ToolkitWin32Test, EditBoxesTakeUnicodeAndKeysReachOnKeyDownFirst) {
    std::vector<std::string> keys;
    int okClicks = 0;
    form->butOK.OnClick = [&] { ++okClicks; };
    // Logs the focused control's name, the key code and the shift state, so Ctrl+Up in the edit
    // box reads "edText 38 2". Only Enter in the edit box is marked handled, which keeps it from
    // the dialog manager.
    form->OnKeyDown = [&](TControl* focused, TKey key, std::uint32_t shift, bool& handled) {
        keys.push_back((focused ? focused->Name() : std::string("none")) + " " + std::to_string(key) + " " +
                       std::to_string(shift));
        handled = key == KeyReturn && focused == &form->edText;
    };
    int exits = 0;
    form->edText.OnExit = [&] { ++exits; };
    form->edText.SetFocus();  // hidden: given when the form shows
    ShowWith([&](TTestForm& f) {
        EXPECT_EQ(f.ActiveControl(), &f.edText);
        user::EnterWideText(f.edText, L"a\u03a9\u0142");
        EXPECT_EQ(f.edText.WideText(), L"a\u03a9\u0142");  // not "aOl"
        std::size_t lost = 0;
        // Both letters outside ASCII turn into '?', yet lost is 1, so it is not a count of the
        // replaced characters; 1 is the index of the first of them.
        EXPECT_EQ(WideToAnsi(f.edText.WideText(), &lost), "a??");
        EXPECT_EQ(lost, 1u);
        // The arguments are a start and a length: 1 and 1 select just the second character.
        f.edText.SetSelection(1, 1);
        EXPECT_EQ(f.edText.SelStart(), 1);
        EXPECT_EQ(f.edText.SelLength(), 1);
        user::PressEnter(f);  // taken in the box: OK is not clicked
        EXPECT_EQ(okClicks, 0);
        user::PressKey(f, KeyUp, ssCtrl);
        EXPECT_EQ(exits, 0);
        // OnExit fires when the focus moves to another control, not on keys pressed inside the
        // box, so the count goes from 0 to 1 only here.
        user::FocusControl(f.vtRows);
        EXPECT_EQ(exits, 1);
        user::PressEnter(f);  // not taken: the dialog manager clicks OK
        EXPECT_EQ(okClicks, 1);
        f.Hide();
    });
    EXPECT_EQ(keys, (std::vector<std::string>{"edText 13 0", "edText 38 2", "vtRows 13 0"}));
}

TEST_F(ToolkitWin32Test, TheFormKnowsItsDpiAndMeasuresTextInItsFont) {
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(form->PixelsPerInch(), GetDeviceCaps(screen, LOGPIXELSY));
    ReleaseDC(nullptr, screen);
    EXPECT_GT(form->TextHeight(), 8);
    EXPECT_EQ(form->TextWidth("&ab"), form->TextWidth("ab"));  // a mnemonic '&' draws nothing
    EXPECT_GT(form->TextWidth("a&&b"), form->TextWidth("ab"));  // "&&" draws one '&'
    EXPECT_GT(form->TextWidth("Replace with"), form->TextWidth("Replace"));
}

TEST_F(ToolkitWin32Test, TabOrderFollowsTheCreationOrder) {
    ShowWith([&](TTestForm& f) {
        HWND window = reinterpret_cast<HWND>(f.Handle());
        std::vector<HWND> order;
        HWND first = GetNextDlgTabItem(window, nullptr, FALSE);
        // GetNextDlgTabItem wraps around, so the walk ends when it meets the first item again. The
        // empty() test lets that item through the first time; with four stops, the fifth item is
        // the first one and ends the loop.
        for (HWND item = first; item != nullptr && (order.empty() || item != first);
             item = GetNextDlgTabItem(window, item, FALSE)) {
            order.push_back(item);
        }
        // The speed button takes no focus, so Tab passes it by.
        EXPECT_EQ(order, (std::vector<HWND>{WindowOf(f.edText), WindowOf(f.butOK), WindowOf(f.butCancel),
                                            WindowOf(f.vtRows)}));
        // A Tab order set by the program is the one the dialog manager follows.
        f.SetTabOrder({&f.vtRows, &f.butCancel, &f.sbStep, &f.butOK, &f.edText});
        // The list must be empty again, or the loop's condition would stop the second walk at its
        // first item.
        order.clear();
        first = GetNextDlgTabItem(window, nullptr, FALSE);
        for (HWND item = first; item != nullptr && (order.empty() || item != first);
             item = GetNextDlgTabItem(window, item, FALSE)) {
            order.push_back(item);
        }
        EXPECT_EQ(order, (std::vector<HWND>{WindowOf(f.vtRows), WindowOf(f.butCancel), WindowOf(f.butOK),
                                            WindowOf(f.edText)}));
        f.Hide();
    });
}

// ----- the tree view

class TreeWin32Test : public ToolkitWin32Test {
protected:
    // The base SetUp has to come first, as it makes the form that holds the tree.
    void SetUp() override {
        ToolkitWin32Test::SetUp();
        TVirtualStringTree& tree = form->vtRows;
        tree.SetMiscOptions(toCheckSupport);
        tree.AddColumn("First", 150);
        tree.AddColumn("Second", 150);
        // The text is built from the node's int at the time of asking: id 11 in column 1 gives
        // "r11/1".
        tree.OnGetText = [](TVirtualStringTree& sender, PVirtualNode node, TColumnIndex column, TVSTTextType,
                            std::wstring& text) {
            text = L"r" + std::to_wstring(*static_cast<int*>(sender.GetNodeData(node))) + L"/" + std::to_wstring(column);
        };
        tree.OnChecked = [this](TVirtualStringTree&, PVirtualNode node) {
            events.push_back("checked " + std::to_string(*static_cast<int*>(form->vtRows.GetNodeData(node))));
        };
        // The node is null when the focus goes away, as after deleting the focused row, and is
        // logged as "none".
        tree.OnFocusChanged = [this](TVirtualStringTree& sender, PVirtualNode node, TColumnIndex column) {
            events.push_back("focus " + (node ? std::to_string(*static_cast<int*>(sender.GetNodeData(node))) : "none") +
                             " column " + std::to_string(column));
        };
        for (int i = 0; i < 3; ++i) {
            // The node's data is a pointer into ids, not a copy, so a test can change a row's text
            // by writing to the array. The third row gets no check box.
            nodes.push_back(tree.AddChild(&ids[i]));
            tree.SetCheckType(nodes.back(), i == 2 ? TCheckType::ctNone : TCheckType::ctTriStateCheckBox);
        }
        // Drops whatever the setup raised, so each test's log starts with its own actions.
        events.clear();
    }

    HWND List() const { return WindowOf(form->vtRows); }
    // Asks the list view itself for the text, so it checks what the mirror shows rather than what
    // the tree holds. The row goes in WParam and the column in iSubItem.
    std::string Cell(int row, int column) const {
        char text[64] = {};
        LVITEMA item{};
        item.iSubItem = column;
        item.pszText = text;
        item.cchTextMax = sizeof text;
        SendMessageA(List(), LVM_GETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
        return text;
    }
    // The state image index sits in bits 12 to 15, hence the shift: 0x2000 gives 2. 0 is no box, 1
    // an unchecked box and 2 a checked one.
    int StateImage(int row) const {
        return static_cast<int>(SendMessageA(List(), LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_STATEIMAGEMASK) >> 12);
    }
    // Starting from -1 searches from the first row on; the result is -1 when no row has the focus.
    int FocusedRow() const {
        return static_cast<int>(SendMessageA(List(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
    }

    // The tree's nodes point here. TearDown destroys the form before the fixture's members go, so
    // the pointers stay valid for the tree's whole life.
    int ids[3] = {10, 11, 12};
    // In order of creation, not of display: after a MoveTo, nodes[0] is still the row with id 10,
    // wherever it stands.
    std::vector<PVirtualNode> nodes;
};

TEST_F(TreeWin32Test, RowsAreMirroredWithTextsAskedOnDemand) {
    TVirtualStringTree& tree = form->vtRows;
    EXPECT_EQ(SendMessageA(List(), LVM_GETITEMCOUNT, 0, 0), 3);
    EXPECT_EQ(Cell(1, 0), "r11/0");
    EXPECT_EQ(Cell(1, 1), "r11/1");
    ids[1] = 21;  // nothing is cached: the next paint asks again
    EXPECT_EQ(Cell(1, 0), "r21/0");
    EXPECT_EQ(tree.Text(nodes[1], 1), L"r21/1");
    EXPECT_EQ(StateImage(0), 1);  // unchecked box
    EXPECT_EQ(StateImage(2), 0);  // no box

    tree.SetCheckState(nodes[0], TCheckState::csCheckedNormal);
    // Setting the same state again raises no second OnChecked; the log holds "checked 10" once.
    tree.SetCheckState(nodes[0], TCheckState::csCheckedNormal);
    EXPECT_EQ(StateImage(0), 2);
    tree.SetFocusedNode(nodes[0]);
    // The rows go from 10, 11, 12 to 11, 12, 10, here shown with id 21 in place of 11. Moving the
    // focused row raises no focus event.
    tree.MoveTo(nodes[0], nodes[2], TVTNodeAttachMode::amInsertAfter);
    EXPECT_EQ(tree.GetLast(), nodes[0]);
    EXPECT_EQ(Cell(2, 0), "r10/0");
    EXPECT_EQ(StateImage(2), 2);  // the check state went with the row
    EXPECT_EQ(FocusedRow(), 2);   // and so did the focus
    tree.MoveTo(nodes[0], nodes[1], TVTNodeAttachMode::amInsertBefore);
    EXPECT_EQ(tree.GetFirst(), nodes[0]);
    EXPECT_EQ(Cell(0, 0), "r10/0");

    // Deleting the focused row does not pass the focus to a neighbour: it leaves none, and
    // OnFocusChanged reports that with a null node.
    tree.DeleteNode(nodes[0]);
    EXPECT_EQ(tree.FocusedNode(), nullptr);
    EXPECT_EQ(FocusedRow(), -1);
    tree.Clear();
    EXPECT_EQ(SendMessageA(List(), LVM_GETITEMCOUNT, 0, 0), 0);
    EXPECT_EQ(events, (std::vector<std::string>{"checked 10", "focus 10 column 0", "focus none column 0"}));
}

TEST_F(TreeWin32Test, ClicksFocusRowsAndToggleBoxesWithoutMovingTheFocus) {
    TVirtualStringTree& tree = form->vtRows;
    ShowWith([&](TTestForm& f) {
        user::ClickRow(tree, nodes[1]);
        EXPECT_EQ(tree.FocusedNode(), nodes[1]);
        EXPECT_TRUE(tree.Selected(nodes[1]));
        user::ClickCheckBox(tree, nodes[0]);
        EXPECT_EQ(tree.CheckState(nodes[0]), TCheckState::csCheckedNormal);
        EXPECT_EQ(StateImage(0), 2);
        // A click on the tri-state box goes from checked straight back to unchecked, without
        // stopping at a mixed state.
        user::ClickCheckBox(tree, nodes[0]);
        EXPECT_EQ(tree.CheckState(nodes[0]), TCheckState::csUncheckedNormal);
        user::ClickCheckBox(tree, nodes[2]);  // no box on that row
        EXPECT_EQ(tree.CheckState(nodes[2]), TCheckState::csUncheckedNormal);
        EXPECT_EQ(tree.FocusedNode(), nodes[1]);
        user::ClickRow(tree, nodes[2]);
        EXPECT_EQ(tree.FocusedNode(), nodes[2]);
        EXPECT_FALSE(tree.Selected(nodes[1]));
        f.Hide();
    });
    // Both box clicks on row 10 are logged as checks with no focus event between them, and the
    // click on the row without a box leaves no entry.
    EXPECT_EQ(events, (std::vector<std::string>{"focus 11 column 0", "checked 10", "checked 10", "focus 12 column 0"}));
}

TEST_F(TreeWin32Test, MarksShowAsRowImagesAndADoubleClickFollowsTheClick) {
    TVirtualStringTree& tree = form->vtRows;
    tree.OnGetMark = [](TVirtualStringTree& sender, PVirtualNode node, TRowMark& mark) {
        if (*static_cast<int*>(sender.GetNodeData(node)) == 11) mark = TRowMark::rmWarning;
    };
    std::vector<std::string> clicks;
    // Reads the focused node's data as well, so the focus must already be on a row when this runs.
    // No row was focused before, so "12 focused 12" shows that the first click did its work before
    // the double click was reported.
    tree.OnDblClick = [&](TVirtualStringTree& sender, PVirtualNode node) {
        clicks.push_back(std::to_string(*static_cast<int*>(sender.GetNodeData(node))) + " focused " +
                         std::to_string(*static_cast<int*>(sender.GetNodeData(sender.FocusedNode()))));
    };
    ShowWith([&](TTestForm& f) {
        HWND list = WindowOf(f.vtRows);
        // Asks the list view for a row's image index alone. A row whose mark OnGetMark leaves
        // untouched has image 0.
        auto image = [&](int row) {
            LVITEMA item{};
            item.mask = LVIF_IMAGE;
            item.iItem = row;
            SendMessageA(list, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
            return item.iImage;
        };
        EXPECT_EQ(image(0), 0);
        EXPECT_EQ(image(1), 2);  // the warning image
        user::DoubleClickRow(f.vtRows, f.vtRows.GetLast());
        f.Hide();
    });
    EXPECT_EQ(clicks, (std::vector<std::string>{"12 focused 12"}));
}

}  // namespace
}  // namespace lexishift::ui
