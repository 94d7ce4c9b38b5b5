// The headless window toolkit against the rules of the toolkit layer: the
// order of form events, the modal show and its refusals, activation
// messages, edit and button events, what a user can and cannot reach, and
// the tree view's focus, check, delete and paint rules.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/portable/ui/Headless.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/UserInput.h"
#include "platform/ui/VirtualTrees.h"

namespace lexishift::ui {
namespace {

using Log = std::vector<std::string>;

// A form whose every event writes a line into a log.
class TLoggedForm : public TForm {
public:
    // The handlers are attached before DoCreate runs at the end of this constructor; attached
    // later, OnCreate would find no handler and the log would lack its "create" line.
    explicit TLoggedForm(Log& log) : TForm("frmLogged"), FLog(log) {
        OnCreate = [this] { Note("create"); };
        OnShow = [this] { Note(std::string("show visible=") + (Visible() ? "1" : "0")); };
        OnResize = [this] { Note("resize " + std::to_string(Width()) + "x" + std::to_string(Height())); };
        OnClose = [this](TCloseAction& action) {
            Note("close");
            if (RefuseClose) action = TCloseAction::caNone;
        };
        OnHide = [this] { Note(std::string("hide visible=") + (Visible() ? "1" : "0")); };
        OnDestroy = [this] { Note("destroy"); };
        // Taking over MsgActivate replaces the form's own handling, so the message is passed to
        // DefaultHandler first. That call updates Active(), and the line logged after it shows the
        // new state, as in "active Active=1".
        SetMessageHandler(MsgActivate, [this](TMessage& msg) {
            DefaultHandler(msg);
            Note(std::string(msg.WParam == ActivateInactive ? "inactive" : "active") +
                 " Active=" + (Active() ? "1" : "0"));
        });
        DoCreate();
    }
    // DoDestroy is called from this destructor's body, where edText, butGo and the handlers still
    // exist, so OnDestroy may use them. Members are destroyed once the body has ended.
    ~TLoggedForm() override { DoDestroy(); }

    bool RefuseClose = false;
    // The controls register with the form in declaration order. The tests on Controls(0), on a
    // count of 2 and on the first tab order rely on it, so a new member or a swap here changes
    // their results.
    TEdit edText{*this, "edText"};
    TBitBtn butGo{*this, "butGo"};

private:
    void Note(const std::string& line) { FLog.push_back(line); }
    // Held by reference, so the log must outlive the form; the destructor may still write
    // "destroy" into it.
    Log& FLog;
};

// Fixture with one hidden logged form. A show needs a script queued beforehand, because ShowModal
// plays the script in place of a user and returns when it is done.
class ToolkitTest : public ::testing::Test {
protected:
    // The script queue is shared by the whole program, so it is emptied before and after each
    // test; a script left over from a failed test would otherwise run in the next one.
    void SetUp() override { user::ClearModalScripts(); }
    void TearDown() override { user::ClearModalScripts(); }

    // Runs one modal show with the script, logging its start.
    void Show(const std::function<void(TForm&)>& script) {
        // Queue first, then show: ShowModal throws when no script waits. The script has to hide or
        // close the form before it returns, or ShowModal throws as well.
        user::QueueModalScript([this, script](TForm& form) {
            log.push_back("script");
            script(form);
        });
        // The script has finished when this returns, so callers may capture their locals by
        // reference.
        form.ShowModal();
    }

    // Declared before the form, so it is built first and destroyed last, as the form's reference
    // to it requires.
    Log log;
    TLoggedForm form{log};
};

TEST_F(ToolkitTest, ModalShowAndCloseRaiseEventsInOrder) {
    // This line comes from the construction of the fixture's form; most tests clear it before they
    // compare.
    EXPECT_EQ(log, (Log{"create"}));
    log.clear();
    Show([](TForm& f) { user::CloseBox(f); });
    // Visible() is already true in OnShow and already false in OnHide, and the form goes inactive
    // between OnClose and OnHide.
    EXPECT_EQ(log, (Log{"show visible=1", "active Active=1", "script", "close", "inactive Active=0",
                        "hide visible=0"}));
    EXPECT_FALSE(form.Visible());
    EXPECT_FALSE(form.Modal());
}

TEST_F(ToolkitTest, CloseWithCaNoneKeepsTheFormAndHideEndsTheShow) {
    log.clear();
    Show([this](TForm& f) {
        // From here OnClose answers caNone, so CloseBox logs "close" but leaves the form showing.
        // Hide does not ask OnClose, which is why "close" appears once in the log.
        form.RefuseClose = true;
        user::CloseBox(f);
        EXPECT_TRUE(f.Visible());
        f.Hide();
    });
    EXPECT_EQ(log, (Log{"show visible=1", "active Active=1", "script", "close", "inactive Active=0",
                        "hide visible=0"}));
    log.clear();
    form.Hide();  // hidden already: nothing
    form.Close();  // on a hidden form only the close handler runs
    EXPECT_EQ(log, (Log{"close"}));
}

TEST_F(ToolkitTest, ModalShowDisablesTheOwnerWindowWhileItRuns) {
    // The form takes the application handle as its owner when it is constructed. Setting the
    // handle back to 0 right afterwards leaves the owner at 0x4242 and keeps the value out of
    // later tests.
    SetApplicationHandle(0x4242);
    TForm owned("frmOwned");
    SetApplicationHandle(0);
    EXPECT_EQ(owned.OwnerHandle(), 0x4242u);
    user::QueueModalScript([](TForm& f) {
        EXPECT_TRUE(f.Modal());
        EXPECT_FALSE(headless::WindowEnabled(0x4242));
        f.Hide();
    });
    owned.ShowModal();
    // The owner window is disabled for the length of the show and enabled again by the time
    // ShowModal returns.
    EXPECT_TRUE(headless::WindowEnabled(0x4242));
}

TEST_F(ToolkitTest, ModalShowRefusals) {
    // No script: refused, nothing shown.
    EXPECT_THROW(form.ShowModal(), EUiError);
    EXPECT_FALSE(form.Visible());
    // The refusal comes before any event: there is no "show" line after "create".
    EXPECT_EQ(log, (Log{"create"}));

    // A visible form cannot be shown modally again; the outer show goes on.
    Show([](TForm& f) {
        // The exception is caught inside the script, so it does not travel up into the outer
        // ShowModal.
        EXPECT_THROW(f.ShowModal(), EUiError);
        EXPECT_TRUE(f.Visible());
        f.Hide();
    });

    // A script that leaves the form showing: the form is hidden, then the error.
    user::QueueModalScript([](TForm&) {});
    EXPECT_THROW(form.ShowModal(), EUiError);
    EXPECT_FALSE(form.Visible());
    EXPECT_FALSE(form.Modal());
}

TEST_F(ToolkitTest, HandlerErrorEndsTheModalShowAndIsRethrown) {
    form.butGo.OnClick = [] { throw std::runtime_error("handler failed"); };
    // The exception passes from OnClick through Click and the script into ShowModal, which hides
    // the form before it lets the error out.
    user::QueueModalScript([this](TForm&) { user::Click(form.butGo); });
    EXPECT_THROW(form.ShowModal(), std::runtime_error);
    EXPECT_FALSE(form.Visible());
    EXPECT_FALSE(form.Modal());
    // The last line proves that the form was hidden the regular way, with OnHide raised, although
    // the script broke off.
    EXPECT_EQ(log.back(), "hide visible=0");
}

TEST_F(ToolkitTest, ResizeOnlyWhenTheSizeChanges) {
    log.clear();
    form.SetBounds(10, 20, form.Width(), form.Height());  // a move only
    form.SetClientSize(400, 300);
    form.SetWidth(form.Width());
    // The logged size is the outer one: a client area of 400x300 plus 8 in width and 27 in height
    // for the frame. The move and the unchanged width add no line.
    EXPECT_EQ(log, (Log{"resize 408x327"}));
    EXPECT_EQ(form.ClientWidth(), 400);
    EXPECT_EQ(form.ClientHeight(), 300);
    EXPECT_EQ(form.Left(), 10);
}

TEST_F(ToolkitTest, ActivationMessagesOncePerChange) {
    log.clear();
    Show([](TForm& f) {
        user::SwitchAway(f);
        user::SwitchAway(f);  // inactive already
        user::SwitchBack(f);
        user::SwitchBack(f);  // active already
        f.Hide();
    });
    EXPECT_EQ(log, (Log{"show visible=1", "active Active=1", "script", "inactive Active=0", "active Active=1",
                        "inactive Active=0", "hide visible=0"}));
    // One default handling for each change: active on show, inactive, active again, and inactive
    // on hide. The repeated switches send no message.
    EXPECT_EQ(headless::DefaultHandled(form), 4);
}

TEST_F(ToolkitTest, EditChangeOnlyForANewText) {
    int changes = 0;
    form.edText.OnChange = [&] { ++changes; };
    form.edText.SetText("a");
    form.edText.SetText("a");
    form.edText.SetText("");
    // Counted are "" to "a" and "a" back to ""; the second "a" equals the text already there.
    EXPECT_EQ(changes, 2);
}

TEST_F(ToolkitTest, UserReachesOnlyEnabledControlsOfAVisibleForm) {
    int clicks = 0;
    form.butGo.OnClick = [&] { ++clicks; };
    user::Click(form.butGo);                  // form hidden
    user::EnterText(form.edText, "hidden");
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(form.edText.Text(), "");
    Show([&](TForm& f) {
        user::Click(form.butGo);
        form.butGo.SetEnabled(false);
        user::Click(form.butGo);
        form.edText.SetEnabled(false);
        user::EnterText(form.edText, "disabled");
        form.butGo.Click();                   // a program may click a disabled button
        f.Hide();
    });
    // One click by the user while the button was enabled and one by the program's own Click(). The
    // clicks on the hidden form and on the disabled button do not count.
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(form.edText.Text(), "");
}

TEST_F(ToolkitTest, EnterAndEscClickTheDefaultAndCancelButtons) {
    // These buttons are locals, so they leave the form at the end of the test, before the fixture
    // destroys it.
    TBitBtn butOk{form, "butOk"};
    TBitBtn butNo{form, "butNo"};
    Log clicks;
    butOk.OnClick = [&] { clicks.push_back("ok"); };
    butNo.OnClick = [&] { clicks.push_back("no"); };
    butOk.SetDefault(true);
    butNo.SetCancel(true);
    Show([&](TForm& f) {
        user::PressEnter(f);
        user::PressEscape(f);
        // A disabled Cancel button does not answer Esc, so the second press adds no "no".
        butNo.SetEnabled(false);
        user::PressEscape(f);
        f.Hide();
    });
    EXPECT_EQ(clicks, (Log{"ok", "no"}));
}

TEST_F(ToolkitTest, DestroyingAFormRaisesOnlyOnDestroy) {
    // Declared before the form so that it is still there when the destructor writes into it.
    Log destroyLog;
    auto doomed = std::make_unique<TLoggedForm>(destroyLog);
    doomed->edText.OnChange = [&] { destroyLog.push_back("change"); };
    TLoggedForm* raw = doomed.get();
    // This replaces the handler set by the constructor. It uses the raw pointer because reset()
    // sets the unique_ptr to null before it deletes the form, so doomed cannot be dereferenced in
    // here.
    doomed->OnDestroy = [&destroyLog, raw] {
        destroyLog.push_back("destroy");
        raw->edText.SetText("still on");  // events run during OnDestroy...
    };
    destroyLog.clear();
    doomed.reset();
    EXPECT_EQ(destroyLog, (Log{"destroy", "change"}));  // ...and nothing after: no close, no hide
}

TEST_F(ToolkitTest, ControlsKeepCreationOrderAndAreFoundByName) {
    ASSERT_EQ(form.ControlCount(), 2);
    EXPECT_EQ(&form.Controls(0), &form.edText);
    EXPECT_EQ(form.FindControl("butGo"), &form.butGo);
    EXPECT_EQ(form.FindControl("nothing"), nullptr);
    EXPECT_THROW(form.Controls(2), EUiError);
    {
        // A control adds itself to its form on construction and removes itself on destruction, so
        // the count goes from 2 to 3 and back.
        TLabel extra{form, "extra"};
        EXPECT_EQ(form.ControlCount(), 3);
    }
    EXPECT_EQ(form.ControlCount(), 2);
}

TEST_F(ToolkitTest, TabOrderIsTheCreationOrderUntilSetWithEveryControl) {
    EXPECT_EQ(form.TabOrder(), (std::vector<TControl*>{&form.edText, &form.butGo}));
    form.SetTabOrder({&form.butGo, &form.edText});
    EXPECT_EQ(form.TabOrder(), (std::vector<TControl*>{&form.butGo, &form.edText}));
    // An order must name each control exactly once: this list is too short, and the next has the
    // right length but holds one button twice.
    EXPECT_THROW(form.SetTabOrder({&form.butGo}), EUiError);
    EXPECT_THROW(form.SetTabOrder({&form.butGo, &form.butGo}), EUiError);
    EXPECT_EQ(form.TabOrder().front(), &form.butGo);  // a refused order changes nothing
}

TEST(AnsiToWideTest, CodePage1252) {
    EXPECT_EQ(AnsiToWide("abc"), L"abc");
    // Byte 0x80 becomes the euro sign U+20AC and 0x9F becomes U+0178, while 0xE9 keeps its value.
    // 0x81 has no character in code page 1252 and passes through as U+0081.
    EXPECT_EQ(AnsiToWide("\x80\x9f\xe9\x81"), std::wstring(L"\u20ac\u0178\u00e9\u0081"));
}

TEST(AnsiToWideTest, WideToAnsiNamesTheFirstCharacterItCannotHold) {
    std::size_t lost = 0;
    // The expected literal is split before "a" because a hex escape takes in all hex digits that
    // follow; unsplit, \x81a would be read as one number.
    EXPECT_EQ(WideToAnsi(L"\u20ac\u0178\u00e9\u0081a?", &lost), "\x80\x9f\xe9\x81" "a?");
    EXPECT_EQ(lost, std::wstring_view::npos);  // a typed '?' is not a lost one
    EXPECT_EQ(WideToAnsi(L"a\u03a9b\u0142", &lost), "a?b?");  // no best fit: not "aObl"
    // Characters 1 and 3 are both replaced by '?'; the index of the first one is reported.
    EXPECT_EQ(lost, 1u);
    EXPECT_EQ(WideToAnsi(L""), "");
}

TEST_F(ToolkitTest, EditTextIsUnicodeAndItsSelectionIsClamped) {
    Log changes;
    form.edText.OnChange = [&] { changes.push_back(form.edText.Text()); };
    form.edText.SetWideText(L"x\u03a9");
    EXPECT_EQ(form.edText.WideText(), L"x\u03a9");
    // Text() gives the code page 1252 form, where the omega shows as '?', while WideText() keeps
    // the real character.
    EXPECT_EQ(changes, (Log{"x?"}));
    // The comparison is made on the wide text, so this counts as a change although Text() reads
    // "x?" before and after.
    form.edText.SetText("x?");  // another text: the omega is gone
    EXPECT_EQ(changes.size(), 2u);
    // The text has two characters, so from start 1 a length of 10 is cut to 1. A negative start
    // becomes 0.
    form.edText.SetSelection(1, 10);
    EXPECT_EQ(form.edText.SelStart(), 1);
    EXPECT_EQ(form.edText.SelLength(), 1);
    form.edText.SetSelection(-3, 1);
    EXPECT_EQ(form.edText.SelStart(), 0);
}

TEST_F(ToolkitTest, FocusIsKeptAcrossHiddenTimeAndLostWhenDisabled) {
    int exits = 0;
    form.edText.OnExit = [&] { ++exits; };
    // The form is still hidden here; it remembers the control, which then has the focus once the
    // form is shown.
    form.butGo.SetFocus();
    EXPECT_EQ(form.ActiveControl(), &form.butGo);
    Show([&](TForm& f) {
        EXPECT_TRUE(form.butGo.Focused());
        user::EnterText(form.edText, "a");
        EXPECT_EQ(f.ActiveControl(), &form.edText);
        EXPECT_EQ(exits, 0);
        // Disabling the focused control raises its OnExit and leaves the form with no active
        // control; the focus does not move on to the button.
        form.edText.SetEnabled(false);
        EXPECT_EQ(f.ActiveControl(), nullptr);
        EXPECT_EQ(exits, 1);  // the box lost the focus
        f.Hide();
    });
}

TEST_F(ToolkitTest, KeysReachOnKeyDownBeforeTheDialogKeys) {
    Log keys;
    int okClicks = 0;
    form.butGo.SetDefault(true);
    form.butGo.OnClick = [&] { ++okClicks; };
    form.OnKeyDown = [&](TControl* focused, TKey key, std::uint32_t shift, bool& handled) {
        keys.push_back((focused ? focused->Name() : std::string("none")) + " " + std::to_string(key) + " " +
                       std::to_string(shift));
        // Setting handled stops the dialog keys, so Enter pressed in the edit box does not reach
        // the Default button.
        handled = focused == &form.edText;
    };
    Show([&](TForm& f) {
        user::PressEnter(f);  // nobody takes it: the Default button does
        user::EnterText(form.edText, "a");
        user::PressEnter(f);  // taken in the box
        user::PressKey(f, KeyUp, ssCtrl);
        f.Hide();
    });
    // Each entry is focused control, key code and shift state: Enter is 13, KeyUp is 38 and ssCtrl
    // prints as 2. Nothing has the focus until EnterText moves it into the box.
    EXPECT_EQ(keys, (Log{"none 13 0", "edText 13 0", "edText 38 2"}));
    EXPECT_EQ(okClicks, 1);
}

TEST_F(ToolkitTest, ADpiChangeArrivesAsAMessageAndScalesTheFont) {
    std::vector<std::uintptr_t> seen;
    // The new resolution is in the low 16 bits of WParam. This handler does not call
    // DefaultHandler, and the text measures scale all the same.
    form.SetMessageHandler(MsgDpiChanged, [&](TMessage& msg) { seen.push_back(msg.WParam & 0xFFFF); });
    EXPECT_EQ(form.PixelsPerInch(), DefaultPixelsPerInch);
    const int width96 = form.TextWidth("&Add");
    // The '&' marks the access key and takes no width, so "&Add" measures three characters.
    EXPECT_EQ(width96, 3 * headless::CharWidth);
    headless::SetPixelsPerInch(form, 144);
    headless::SetPixelsPerInch(form, 144);  // no change: no message
    EXPECT_EQ(seen, (std::vector<std::uintptr_t>{144}));
    // 144 against the default of 96 is a factor of 3/2.
    EXPECT_EQ(form.TextWidth("&Add"), width96 * 3 / 2);
    EXPECT_EQ(form.TextHeight(), headless::LineHeight * 3 / 2);
}

// ----- the tree view

class TreeTest : public ToolkitTest {
protected:
    void SetUp() override {
        ToolkitTest::SetUp();
        // With four rows added below, the last one starts out of view; the scrolling test depends
        // on that.
        tree.SetBounds(0, 0, 200, 4 + headless::HeaderHeight + 3 * headless::RowHeight);  // three rows in view
        tree.SetMiscOptions(toCheckSupport);
        tree.AddColumn("First", 100);
        tree.AddColumn("Second", 100);
        tree.OnGetText = [this](TVirtualStringTree&, PVirtualNode node, TColumnIndex column, TVSTTextType,
                                std::wstring& text) {
            ++textRequests;
            text = AnsiToWide(*static_cast<std::string*>(tree.GetNodeData(node)) + "/" + std::to_string(column));
        };
        // The row count is logged to show whether the event comes before or after a row is
        // removed.
        tree.OnFocusChanged = [this](TVirtualStringTree&, PVirtualNode node, TColumnIndex column) {
            events.push_back("focus " + Name(node) + " col " + std::to_string(column) + " rows " +
                             std::to_string(tree.RootNodeCount()));
        };
        tree.OnChecked = [this](TVirtualStringTree&, PVirtualNode node) { events.push_back("checked " + Name(node)); };
        // Each node stores the address of an element of names, hence the loop by reference. Adding
        // to names later could move its elements and leave the nodes with dangling pointers.
        for (auto& name : names) nodes.push_back(tree.AddChild(&name));
    }

    std::string Name(PVirtualNode node) {
        return node ? *static_cast<std::string*>(tree.GetNodeData(node)) : std::string("none");
    }
    std::vector<std::string> Order() {
        std::vector<std::string> order;
        for (PVirtualNode n = tree.GetFirst(); n; n = tree.GetNextSibling(n)) order.push_back(Name(n));
        return order;
    }

    TVirtualStringTree tree{form, "vtTree"};
    std::vector<std::string> names{"a", "b", "c", "d"};
    std::vector<PVirtualNode> nodes;
    Log events;
    int textRequests = 0;
};

TEST_F(TreeTest, RowsCarryTheirAddressesInOrder) {
    EXPECT_EQ(tree.RootNodeCount(), 4u);
    EXPECT_EQ(Order(), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(tree.GetPrevious(nodes[0]), nullptr);
    EXPECT_EQ(tree.GetNext(nodes[3]), nullptr);
    EXPECT_EQ(tree.GetLast(), nodes[3]);
    EXPECT_EQ(tree.GetNodeLevel(nodes[2]), 0u);
    EXPECT_EQ(tree.Text(nodes[1], 1), L"b/1");
    EXPECT_EQ(tree.GetNodeData(nullptr), nullptr);
    EXPECT_TRUE(events.empty());  // adding raises nothing
}

TEST_F(TreeTest, FocusChangesOnceAndDeletingTheFocusedRowReportsNone) {
    tree.SetFocusedNode(nodes[1]);
    tree.SetFocusedNode(nodes[1]);
    tree.DeleteNode(nodes[0]);  // not focused: nothing
    tree.DeleteNode(nodes[1]);
    // The second event already counts 2 rows, so it is raised after the focused row is gone. After
    // a deletion the pointer in nodes must not be used again.
    EXPECT_EQ(events, (Log{"focus b col 0 rows 4", "focus none col 0 rows 2"}));
    EXPECT_EQ(tree.FocusedNode(), nullptr);
    EXPECT_EQ(Order(), (std::vector<std::string>{"c", "d"}));
}

TEST_F(TreeTest, ClearRaisesNothing) {
    tree.SetFocusedNode(nodes[2]);
    events.clear();
    // Unlike DeleteNode on the focused row, Clear drops the focus without an OnFocusChanged.
    tree.Clear();
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(tree.FocusedNode(), nullptr);
    EXPECT_EQ(tree.RootNodeCount(), 0u);
}

TEST_F(TreeTest, CheckStateChangesRaiseOnChecked) {
    tree.SetCheckType(nodes[0], TCheckType::ctTriStateCheckBox);
    // OnChecked is raised for a change made by the program too, but not when the state stays the
    // same.
    tree.SetCheckState(nodes[0], TCheckState::csCheckedNormal);
    tree.SetCheckState(nodes[0], TCheckState::csCheckedNormal);
    EXPECT_EQ(events, (Log{"checked a"}));
    events.clear();
    Show([&](TForm& f) {
        user::ClickCheckBox(tree, nodes[1]);  // no check box on this row
        user::ClickCheckBox(tree, nodes[0]);
        EXPECT_EQ(tree.CheckState(nodes[0]), TCheckState::csUncheckedNormal);
        tree.SetMiscOptions(0);
        user::ClickCheckBox(tree, nodes[0]);  // check boxes switched off
        tree.SetMiscOptions(toCheckSupport);
        user::ClickCheckBox(tree, nodes[0]);
        f.Hide();
    });
    // Two of the four clicks count: checked to unchecked, then back to checked once check boxes
    // are switched on again. Even on a tri-state box a click goes straight between these two
    // states.
    EXPECT_EQ(events, (Log{"checked a", "checked a"}));
    EXPECT_EQ(tree.CheckState(nodes[0]), TCheckState::csCheckedNormal);
    EXPECT_EQ(tree.FocusedNode(), nullptr);  // a box click does not focus
}

TEST_F(TreeTest, ClickRowFocusesAndSelectsOneRow) {
    Show([&](TForm& f) {
        user::ClickRow(tree, nodes[0]);
        // The second click replaces the selection rather than adding to it.
        user::ClickRow(tree, nodes[2]);
        f.Hide();
    });
    EXPECT_EQ(tree.FocusedNode(), nodes[2]);
    EXPECT_FALSE(tree.Selected(nodes[0]));
    EXPECT_TRUE(tree.Selected(nodes[2]));
}

TEST_F(TreeTest, MoveToBeforeAndAfter) {
    tree.SetFocusedNode(nodes[3]);
    events.clear();
    // The first argument is the row to move and the second the row it is placed against. Node
    // pointers stay valid through a move, so the focus stays with "d" and no event is raised.
    tree.MoveTo(nodes[3], nodes[0], TVTNodeAttachMode::amInsertBefore);
    EXPECT_EQ(Order(), (std::vector<std::string>{"d", "a", "b", "c"}));
    tree.MoveTo(nodes[3], nodes[2], TVTNodeAttachMode::amInsertAfter);
    EXPECT_EQ(Order(), (std::vector<std::string>{"a", "b", "c", "d"}));
    tree.MoveTo(nodes[1], nodes[1], TVTNodeAttachMode::amInsertAfter);
    EXPECT_EQ(Order(), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(tree.FocusedNode(), nodes[3]);
    EXPECT_TRUE(events.empty());
}

TEST_F(TreeTest, ScrollIntoViewBringsARowIntoTheVisibleRows) {
    EXPECT_TRUE(tree.InView(nodes[2]));
    EXPECT_FALSE(tree.InView(nodes[3]));
    tree.ScrollIntoView(nodes[3]);
    // The view scrolls just far enough: with three rows in view, top row 1 shows rows 1 to 3.
    EXPECT_EQ(headless::TopRow(tree), 1);
    EXPECT_TRUE(tree.InView(nodes[3]));
    tree.ScrollIntoView(nodes[0]);
    EXPECT_EQ(headless::TopRow(tree), 0);
}

TEST_F(TreeTest, MarksArePaintedWithTheRowAndADoubleClickFollowsTheClick) {
    // The handler leaves the mark untouched for other rows, which are then painted with rmNone.
    tree.OnGetMark = [this](TVirtualStringTree&, PVirtualNode node, TRowMark& mark) {
        if (Name(node) == "b") mark = TRowMark::rmError;
    };
    Log clicks;
    tree.OnDblClick = [&](TVirtualStringTree&, PVirtualNode node) {
        clicks.push_back(Name(node) + " focused " + Name(tree.FocusedNode()));
    };
    Show([&](TForm& f) {
        EXPECT_EQ(headless::PaintedMark(tree, nodes[1]), TRowMark::rmError);
        EXPECT_EQ(headless::PaintedMark(tree, nodes[0]), TRowMark::rmNone);
        // The first click has already focused the row when OnDblClick runs, and it also makes the
        // tree the form's active control.
        user::DoubleClickRow(tree, nodes[2]);
        EXPECT_EQ(f.ActiveControl(), &tree);
        f.Hide();
    });
    EXPECT_EQ(clicks, (Log{"c focused c"}));
}

TEST_F(TreeTest, RowsArePaintedWhileVisibleAndStayStaleUntilRepainted) {
    EXPECT_TRUE(headless::PaintedRow(tree, nodes[0]).empty());  // never shown
    // A tree that is not showing is not painted, so it has not asked for any text.
    EXPECT_EQ(textRequests, 0);
    Show([&](TForm& f) {
        EXPECT_EQ(headless::PaintedRow(tree, nodes[0]), (std::vector<std::wstring>{L"a/0", L"a/1"}));
        // The node points at this string, so its data changes at once, but the painted text stays
        // "a/0" until RepaintNode asks OnGetText again.
        names[0] = "z";
        EXPECT_EQ(headless::PaintedRow(tree, nodes[0])[0], L"a/0");
        tree.RepaintNode(nodes[0]);
        EXPECT_EQ(headless::PaintedRow(tree, nodes[0])[0], L"z/0");
        f.Hide();
    });
}

}  // namespace
}  // namespace lexishift::ui
