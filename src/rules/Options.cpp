// TfrmOptions: the layout of the window, its handlers and the private
// operations that keep the live rule list equal to the rows (see Options.h),
// and the rule check behind the status line and the list's marks.
// Covered by tests/ui/OptionsTest.cpp and tests/win32/OptionsWindowTest.cpp.
#include "rules/Options.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "regex/LexRegex.h"
#include "rules/ChangerList.h"
#include "settings/RegistryUtils.h"

namespace lexishift {
namespace {

using ui::PVirtualNode;

// The window at 96 DPI: client area 520 x 393 at (200, 150).
//   buttons      Add | Modify | Remove   Up Down
//   the list of rules, two columns
//   "Mask:"               "Replace with:"       (ElasticLabels)
//   [ mask box         ]  [ value box        ]  (ElasticEdits)
//   status line
//   "Try a name:"         All enabled rules: result
//   [ name box         ]  This rule: result
//                                   [ OK ] [ Cancel ]
// Every number below is scaled to the window's DPI; heights and button
// widths also grow to the font's text extents where those are larger.
constexpr int ClientW = 520;
constexpr int Margin = 8;
constexpr int BoxWidth = 248;
constexpr int ListHeight = 200;

// "at position 4": the engine's text without its origin and parser name.
std::string EngineMessage(const ELexRegex& e) {
    std::string text = TLexRegex().ErrorText(e.ErrorCode);
    if (auto colon = text.find("): "); colon != std::string::npos) text.erase(0, colon + 3);
    constexpr std::string_view parser = "ParseReg ";
    if (text.rfind(parser, 0) == 0) text.erase(0, parser.size());
    return text;
}

// Capturing groups of a mask that compiles: '(' not escaped, not in a
// class, not starting "(?".
int GroupCount(std::string_view mask) {
    int groups = 0;
    bool inClass = false;
    for (std::size_t i = 0; i < mask.size(); ++i) {
        const char c = mask[i];
        if (c == '\\') {
            ++i;
        } else if (inClass) {
            if (c == ']') inClass = false;
        } else if (c == '[') {
            inClass = true;
            if (i + 1 < mask.size() && mask[i + 1] == '^') ++i;
            if (i + 1 < mask.size() && mask[i + 1] == ']') ++i;  // "[]a]": the first ] is a member
        } else if (c == '(' && !(i + 1 < mask.size() && mask[i + 1] == '?')) {
            ++groups;
        }
    }
    return groups;
}

// True when the mask holds nothing that takes a character: anchors (^ $
// \b \B \A \Z), (?...) groups and empty parentheses only, as "^" or
// "$" or "(^)". The rename pass finds no match it can use in such a mask.
bool OnlyAnchors(std::string_view mask) {
    for (std::size_t i = 0; i < mask.size(); ++i) {
        const char c = mask[i];
        if (c == '^' || c == '$' || c == '(' || c == ')' || c == '|') continue;
        if (c == '\\' && i + 1 < mask.size() && std::string_view("bBAZ").find(mask[i + 1]) != std::string_view::npos) {
            ++i;
            continue;
        }
        if (c == '?' && i > 0 && mask[i - 1] == '(') {  // (?#...) or (?imsx-imsx)
            const std::size_t close = mask.find(')', i);
            if (close == std::string_view::npos) return false;
            i = close - 1;
            continue;
        }
        return false;
    }
    return true;
}

// The highest group a value refers to after the rename pass's rewriting
// (\n reads as $n): $n, ${n}; $& and ${&} are the whole match.
long HighestReference(std::string_view value) {
    const std::string t = RewriteBackslashes(value, true);
    long highest = 0;
    for (std::size_t i = 0; i + 1 < t.size(); ++i) {
        if (t[i] != '$') continue;
        std::size_t j = i + 1;
        const bool braced = t[j] == '{';
        if (braced) ++j;
        long number = 0;
        std::size_t digits = 0;
        while (j < t.size() && t[j] >= '0' && t[j] <= '9') {
            number = std::min<long>(number * 10 + (t[j] - '0'), 1L << 30);
            ++j;
            ++digits;
        }
        if (digits == 0 || (braced && (j >= t.size() || t[j] != '}'))) continue;
        highest = std::max(highest, number);
        i = j - 1;
    }
    return highest;
}

std::string Plural(int n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); }

std::string SkippedMessage(int broken) {
    return broken == 1 ? std::string("1 enabled rule will be skipped: its mask does not compile")
                       : std::to_string(broken) + " enabled rules will be skipped: their masks do not compile";
}

// A character as the status line can show it: U+03A9.
std::string CodePoint(wchar_t c) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
    return text;
}

// The name as a label shows it: quoted, so that spaces stay visible;
// mnemonic ampersands doubled.
std::string Shown(std::string_view text) {
    std::string shown = "\"";
    for (char c : text) {
        if (c == '&') shown += '&';
        shown += c;
    }
    return shown + "\"";
}

int Scale(int value, int dpi) { return (value * dpi + ui::DefaultPixelsPerInch / 2) / ui::DefaultPixelsPerInch; }

}  // namespace

TRuleCheck CheckRule(std::string_view mask, std::string_view value) {
    TRuleCheck check;
    if (mask.empty()) return check;  // nothing typed yet: nothing to say
    try {
        TLexRegex regex;
        regex.SetRenameModifiers();
        const std::string rewritten = RewriteBackslashes(mask, false);
        regex.SetExpression(rewritten);
        try {
            regex.CompileExpression();
        } catch (const ELexRegex& e) {
            check.Level = TRuleCheck::TLevel::Error;
            // Rewriting only drops zeros after backslashes; positions agree
            // unless the mask has some ("\01"), and then they are near.
            check.MaskPos = std::clamp(e.ErrorPos, 1, static_cast<int>(mask.size()));
            check.Message = EngineMessage(e) + " at position " + std::to_string(e.ErrorPos) +
                            " of the mask; the rule will be skipped";
            return check;
        }
        if (OnlyAnchors(rewritten)) {
            check.Level = TRuleCheck::TLevel::Warning;
            check.Message = "The mask can never match: it holds only anchors such as ^ or $, which match no character";
            return check;
        }
        const long reference = HighestReference(value);
        const int groups = GroupCount(rewritten);
        if (reference > groups) {
            check.Level = TRuleCheck::TLevel::Warning;
            check.Message = "The value refers to group " + std::to_string(reference) + ", but the mask has " +
                            (groups == 0 ? std::string("no group") : Plural(groups, "group", "groups")) +
                            "; that reference gives nothing";
        }
    } catch (...) {
        check.Level = TRuleCheck::TLevel::Error;
        check.Message = "The mask cannot be checked";
    }
    return check;
}

std::wstring VisibleSpaces(std::wstring text) {
    for (auto it = text.begin(); it != text.end() && *it == L' '; ++it) *it = L'\u00b7';
    for (auto it = text.rbegin(); it != text.rend() && *it == L' '; ++it) *it = L'\u00b7';
    return text;
}

TfrmOptions::TfrmOptions(TOptionsContext context) : ui::TForm("frmOptions"), FContext(std::move(context)) {
    SetCaption("Lexishift options");
    SetBounds(200, 150, 0, 0);

    butAdd.SetCaption("&Add");
    butModify.SetCaption("&Modify");
    butRemove.SetCaption("&Remove");
    sbUp.SetCaption("&Up");
    sbDn.SetCaption("&Down");
    vtList.SetMiscOptions(ui::toCheckSupport);
    // The first column is as wide as the mask box (LayOut); the last fills.
    vtList.AddColumn("Mask", BoxWidth);
    vtList.AddColumn("Replace with", BoxWidth);
    Label1.SetCaption("Mas&k:");
    Label2.SetCaption("Replace &with:");
    butOK.SetCaption("OK");
    butOK.SetDefault(true);
    butCancel.SetCaption("Cancel");
    butCancel.SetCancel(true);
    lblTry.SetCaption("&Try a name:");
    // Tab goes down the window as it looks, the name box after the value box.
    SetTabOrder({&butAdd, &butModify, &butRemove, &sbUp, &sbDn, &vtList, &Label1, &edMask, &Label2, &edChange,
                 &lblStatus, &lblTry, &edTry, &lblChainResult, &lblRuleResult, &butOK, &butCancel});
    LayOut();

    OnCreate = [this] { FormCreate(); };
    OnShow = [this] { FormShow(); };
    OnResize = [this] { FormResize(); };
    OnClose = [this](ui::TCloseAction& action) { FormClose(action); };
    OnHide = [this] { FormHide(); };
    OnDestroy = [this] { FormDestroy(); };
    OnKeyDown = [this](ui::TControl* focused, ui::TKey key, std::uint32_t shift, bool& handled) {
        FormKeyDown(focused, key, shift, handled);
    };
    SetMessageHandler(ui::MsgActivate, [this](ui::TMessage& msg) { WMACTIVATE(msg); });
    SetMessageHandler(ui::MsgDpiChanged, [this](ui::TMessage& msg) { WMDPICHANGED(msg); });
    butAdd.OnClick = [this] { butAddClick(); };
    butModify.OnClick = [this] { butModifyClick(); };
    butRemove.OnClick = [this] { butRemoveClick(); };
    sbUp.OnClick = [this] { sbUpClick(); };
    sbDn.OnClick = [this] { sbDnClick(); };
    vtList.OnGetText = [this](ui::TVirtualStringTree& sender, PVirtualNode node, ui::TColumnIndex column,
                              ui::TVSTTextType textType, std::wstring& cellText) {
        vtListGetText(sender, node, column, textType, cellText);
    };
    vtList.OnFocusChanged = [this](ui::TVirtualStringTree& sender, PVirtualNode node, ui::TColumnIndex column) {
        vtListFocusChanged(sender, node, column);
    };
    vtList.OnChecked = [this](ui::TVirtualStringTree& sender, PVirtualNode node) { vtListChecked(sender, node); };
    vtList.OnGetMark = [this](ui::TVirtualStringTree& sender, PVirtualNode node, ui::TRowMark& mark) {
        vtListGetMark(sender, node, mark);
    };
    vtList.OnDblClick = [this](ui::TVirtualStringTree& sender, PVirtualNode node) { vtListDblClick(sender, node); };
    butOK.OnClick = [this] { butOKClick(); };
    butCancel.OnClick = [this] { butCancelClick(); };
    edMask.OnChange = [this] { edMaskChange(); };
    edChange.OnChange = [this] { edMaskChange(); };
    edTry.OnChange = [this] { edTryChange(); };
    // Leaving a box is when its marks can be shown: the mask's error, the
    // name's match (never under the caret of a user who is typing).
    edMask.OnExit = [this] { edMaskExit(); };
    edTry.OnExit = [this] { edTryExit(); };

    DoCreate();
}

TfrmOptions::~TfrmOptions() {
    DoDestroy();
    // The rows point at records of the live list; none is read from here on.
    vtList.Clear();
}

// ----- the window's own events

void TfrmOptions::FormCreate() {
    FFirstShow = true;
    FElasticLabels = std::make_unique<TElastic>();
    FElasticLabels->BaseWidth = ClientWidth();
    FElasticLabels->AddControl(FLabel1View);
    FElasticLabels->AddControl(FLabel2View);
    FElasticEdits = std::make_unique<TElastic>();
    FElasticEdits->BaseWidth = ClientWidth();
    FElasticEdits->AddControl(FEdMaskView);
    FElasticEdits->AddControl(FEdChangeView);

    // LoadRules reads "TotChanger", then Mask, Value and Enabled of each
    // index in turn, and leaves the list as it was if a read fails.
    LoadRules(FContext.ChangerList, FContext.Settings);
    for (TChangerRec* rec : FContext.ChangerList.Records()) AddRow(rec);
    MakeBackup();
    UpdateButtons();
}

void TfrmOptions::FormShow() {
    if (!FFirstShow) {
        if (vtList.RootNodeCount() == 0) edMask.SetFocus();
        return;
    }
    TRegistryUtils& settings = FContext.Settings;
    if (settings.ReadInt("WinTop", NoStoredPlacement) != NoStoredPlacement) {
        // Each bound is read with the current one as its default and applied
        // as it is, even off the screen.
        SetTop(settings.ReadInt("WinTop", Top()));
        SetLeft(settings.ReadInt("WinLeft", Left()));
        SetWidth(settings.ReadInt("WinWidth", Width()));
        SetHeight(settings.ReadInt("WinHeight", Height()));
    }
    edTry.SetText(settings.ReadStr("TryName", ""));
    FFirstShow = false;
    // A restored size is the user's: the captions and boxes take it at once.
    FormResize();
    if (vtList.RootNodeCount() == 0) edMask.SetFocus();
}

void TfrmOptions::FormResize() {
    if (FLayingOut) return;
    FollowClientSize();
}

void TfrmOptions::FormClose(ui::TCloseAction& action) {
    SavePlacement();
    action = ui::TCloseAction::caHide;
}

void TfrmOptions::FormHide() { SavePlacement(); }

void TfrmOptions::FormDestroy() {
    FElasticLabels.reset();
    FElasticEdits.reset();
}

void TfrmOptions::WMACTIVATE(ui::TMessage& msg) {
    DefaultHandler(msg);
    if (FContext.NotifyActivation) FContext.NotifyActivation();
}

void TfrmOptions::WMDPICHANGED(ui::TMessage&) {
    // The window keeps its size in inches, then the controls are placed
    // for the new DPI afresh.
    const int old = FGeometry.Dpi;
    const int dpi = std::max(PixelsPerInch(), 1);
    if (old > 0 && old != dpi) {
        FLayingOut = true;
        SetClientSize(ClientWidth() * dpi / old, ClientHeight() * dpi / old);
        FLayingOut = false;
    }
    LayOut();
}

void TfrmOptions::FormKeyDown(ui::TControl* focused, ui::TKey key, std::uint32_t shift, bool& handled) {
    const bool inList = focused == &vtList;
    const bool inBoxes = focused == &edMask || focused == &edChange;
    if (inList && key == ui::KeyUp && shift == ui::ssCtrl) {
        if (sbUp.Enabled()) sbUpClick();
        handled = true;
    } else if (inList && key == ui::KeyDown && shift == ui::ssCtrl) {
        if (sbDn.Enabled()) sbDnClick();
        handled = true;
    } else if (inList && key == ui::KeyDelete && shift == 0) {
        if (butRemove.Enabled()) butRemoveClick();
        handled = true;
    } else if (inList && key == ui::KeyF2 && shift == 0) {
        vtListDblClick(vtList, vtList.FocusedNode());
        handled = true;
    } else if (inBoxes && key == ui::KeyReturn && shift == 0 && EditPending()) {
        // An edit not applied yet is applied, not dropped by OK.
        if (butModify.Enabled())
            butModifyClick();
        else if (butAdd.Enabled())
            butAddClick();
        handled = true;
    }
}

// ----- commands

void TfrmOptions::butAddClick() {
    // No check of the texts: neither the pattern's syntax nor duplicates.
    TChangerRec* rec = FContext.ChangerList.Add(edMask.Text(), edChange.Text());
    PVirtualNode node = nullptr;
    try {
        node = AddRow(rec);
    } catch (...) {
        FContext.ChangerList.Remove(rec);  // no rule without its row
        throw;
    }
    vtList.SetFocusedNode(node);
    vtList.SetSelected(node, true);
    UpdateButtons();
}

void TfrmOptions::butModifyClick() {
    PVirtualNode node = vtList.FocusedNode();
    TChangerRec* rec = RuleOf(node);
    if (!rec) return;
    rec->Mask = edMask.Text();
    rec->Value = edChange.Text();
    // A modified rule is enabled, as an added one is, and its box says so.
    rec->Enabled = true;
    vtList.SetCheckState(node, ui::TCheckState::csCheckedNormal);
    vtList.RepaintNode(node);
    UpdateButtons();
}

void TfrmOptions::butRemoveClick() {
    PVirtualNode node = vtList.FocusedNode();
    if (!node) return;
    if (PVirtualNode next = vtList.GetNextSibling(node)) {
        vtList.SetFocusedNode(next);
        vtList.SetSelected(next, true);
    } else if (PVirtualNode previous = vtList.GetPreviousSibling(node)) {
        vtList.SetFocusedNode(previous);
        vtList.SetSelected(previous, true);
    }
    // The only row is still focused: deleting it clears the edit boxes.
    vtList.DeleteNode(node);
    // The rule left the rows, so RebuildList leaves it out and destroys it.
    RebuildList();
}

void TfrmOptions::sbUpClick() {
    PVirtualNode node = vtList.FocusedNode();
    PVirtualNode previous = vtList.GetPrevious(node);
    if (!node || !previous) return;
    vtList.MoveTo(node, previous, ui::TVTNodeAttachMode::amInsertBefore);
    vtList.ScrollIntoView(node);
    RebuildList();
}

void TfrmOptions::sbDnClick() {
    PVirtualNode node = vtList.FocusedNode();
    PVirtualNode next = vtList.GetNext(node);
    if (!node || !next) return;
    vtList.MoveTo(node, next, ui::TVTNodeAttachMode::amInsertAfter);
    vtList.ScrollIntoView(node);
    RebuildList();
}

void TfrmOptions::butOKClick() {
    // Rules the rename pass will skip are stored as they are; the status
    // line says how many (and still does at the next show).
    if (const int broken = BrokenEnabledRules(); broken > 0) lblStatus.SetCaption(SkippedMessage(broken));
    // "TotChanger", then Mask, Value and Enabled of each rule from index 1.
    SaveRules(FContext.ChangerList, FContext.Settings);
    MakeBackup();
    FContext.OptionsAccepted = true;
    Close();
}

void TfrmOptions::butCancelClick() {
    RestoreBackup();
    FContext.OptionsAccepted = false;
    Close();
}

void TfrmOptions::edMaskChange() { UpdateButtons(); }

void TfrmOptions::edMaskExit() { UpdateStatus(); }

void TfrmOptions::edTryExit() { UpdateTester(); }

void TfrmOptions::edTryChange() {
    UpdateStatus();
    UpdateTester();
}

// ----- the list's events

void TfrmOptions::vtListGetText(ui::TVirtualStringTree& sender, PVirtualNode node, ui::TColumnIndex column,
                                ui::TVSTTextType textType, std::wstring& cellText) {
    if (textType != ui::TVSTTextType::ttNormal) return;
    TChangerRec* rec = RuleOf(node);
    if (!rec || sender.GetNodeLevel(node) != 0) return;
    if (column == 0)
        cellText = VisibleSpaces(ui::AnsiToWide(rec->Mask));
    else if (column == 1)
        cellText = VisibleSpaces(ui::AnsiToWide(rec->Value));
}

void TfrmOptions::vtListGetMark(ui::TVirtualStringTree&, PVirtualNode node, ui::TRowMark& mark) {
    TChangerRec* rec = RuleOf(node);
    if (!rec) return;
    if (rec->Mask.empty()) {  // only from the registry; the rename pass skips it
        mark = ui::TRowMark::rmWarning;
        return;
    }
    switch (CheckRule(rec->Mask, rec->Value).Level) {
    case TRuleCheck::TLevel::Error: mark = ui::TRowMark::rmError; break;
    case TRuleCheck::TLevel::Warning: mark = ui::TRowMark::rmWarning; break;
    case TRuleCheck::TLevel::Fine: break;
    }
}

void TfrmOptions::vtListDblClick(ui::TVirtualStringTree&, PVirtualNode) {
    // To the mask box, where the error (if any) is marked, else all of it.
    edMask.SetFocus();
    const TRuleCheck check = CheckRule(edMask.Text(), edChange.Text());
    if (check.MaskPos > 0)
        edMask.SetSelection(check.MaskPos - 1, 1);
    else
        edMask.SetSelection(0, static_cast<int>(edMask.WideText().size()));
}

void TfrmOptions::vtListFocusChanged(ui::TVirtualStringTree&, PVirtualNode, ui::TColumnIndex) {
    // The row focused now counts, not the one the event names.
    if (TChangerRec* rec = RuleOf(vtList.FocusedNode())) {
        edMask.SetText(rec->Mask);
        edChange.SetText(rec->Value);
    } else {
        edMask.SetText("");
        edChange.SetText("");
    }
    UpdateButtons();
}

void TfrmOptions::vtListChecked(ui::TVirtualStringTree& sender, PVirtualNode node) {
    if (TChangerRec* rec = RuleOf(node))
        rec->Enabled = sender.CheckState(node) == ui::TCheckState::csCheckedNormal;
    // The chain and the count of skipped rules change with the flag.
    UpdateStatus();
    UpdateTester();
}

// ----- private operations

void TfrmOptions::UpdateButtons() {
    PVirtualNode focused = vtList.FocusedNode();
    // The value may be empty (the match is deleted); a character the ANSI
    // code page cannot hold could not reach the host.
    std::size_t lostMask = 0, lostValue = 0;
    ui::WideToAnsi(edMask.WideText(), &lostMask);
    ui::WideToAnsi(edChange.WideText(), &lostValue);
    const bool usable = lostMask == std::wstring_view::npos && lostValue == std::wstring_view::npos;
    butAdd.SetEnabled(!edMask.WideText().empty() && usable);
    butModify.SetEnabled(butAdd.Enabled() && focused);
    butRemove.SetEnabled(focused != nullptr);
    sbUp.SetEnabled(focused && vtList.GetPreviousSibling(focused));
    sbDn.SetEnabled(focused && vtList.GetNextSibling(focused));
    UpdateStatus();
    UpdateTester();
}

bool TfrmOptions::EditPending() const {
    if (TChangerRec* rec = RuleOf(vtList.FocusedNode()))
        return edMask.WideText() != ui::AnsiToWide(rec->Mask) || edChange.WideText() != ui::AnsiToWide(rec->Value);
    return !edMask.WideText().empty();
}

void TfrmOptions::UpdateStatus() {
    // What is wrong comes first, then what is not done yet.
    std::string status;
    try {
        for (const ui::TEdit* box : {&edMask, &edChange, &edTry}) {
            std::size_t lost = 0;
            const std::wstring text = box->WideText();
            ui::WideToAnsi(text, &lost);
            if (lost == std::wstring_view::npos) continue;
            status = "The character " + CodePoint(text[lost]) + " at position " + std::to_string(lost + 1) + " of the " +
                     (box == &edMask ? "mask" : box == &edChange ? "value" : "name") +
                     " cannot be used: names reach the plug-in in the ANSI code page";
            break;
        }
        if (status.empty()) {
            const TRuleCheck check = CheckRule(edMask.Text(), edChange.Text());
            status = check.Message;
            // Marked by selection, but never under the caret of a user who
            // is typing in the box.
            if (check.MaskPos > 0 && !edMask.Focused()) edMask.SetSelection(check.MaskPos - 1, 1);
        }
        if (status.empty() && EditPending())
            status = vtList.FocusedNode() ? "Not applied yet: Enter or Modify puts it into the rule"
                                          : "Not applied yet: Enter or Add makes it a rule";
        if (status.empty())
            if (const int broken = BrokenEnabledRules(); broken > 0) status = SkippedMessage(broken);
    } catch (...) {
        status = "The rule cannot be checked";
    }
    lblStatus.SetCaption(status);
}

void TfrmOptions::UpdateTester() {
    // The chain's result comes from the rename pass's own code.
    try {
        const std::string name = edTry.Text();
        if (name.empty()) {
            lblChainResult.SetCaption("All enabled rules:");
            lblRuleResult.SetCaption("This rule:");
            return;
        }
        lblChainResult.SetCaption("All enabled rules: " +
                                  (FContext.RenameChain ? Shown(FContext.RenameChain(name)) : std::string("-")));
        const std::string mask = edMask.Text();
        const std::string value = edChange.Text();
        std::string rule = "This rule: ";
        int pos = 0, len = 0;
        const std::string result = mask.empty() ? std::string() : ApplyRenameRule(mask, value, name, pos, len);
        if (mask.empty()) {
            rule += "-";
        } else if (CheckRule(mask, value).Level == TRuleCheck::TLevel::Error) {
            rule += "skipped, the mask does not compile";
        } else if (pos == 0) {
            rule += "no match, " + Shown(name) + " stays";
        } else {
            // The first match in brackets here, selected in the name box.
            const auto at = static_cast<std::size_t>(pos - 1);
            const auto size = static_cast<std::size_t>(len);
            rule += result.empty() ? Shown(name) + " stays (the result would be empty)" : Shown(result);
            rule += ", match " + Shown(name.substr(0, at) + "[" + name.substr(at, size) + "]" + name.substr(at + size));
            if (!edTry.Focused()) edTry.SetSelection(pos - 1, len);
        }
        lblRuleResult.SetCaption(rule);
    } catch (...) {
        lblChainResult.SetCaption("All enabled rules: cannot be tried");
        lblRuleResult.SetCaption("This rule: cannot be tried");
    }
}

int TfrmOptions::BrokenEnabledRules() const {
    int broken = 0;
    for (const TChangerRec* rec : FContext.ChangerList.Records())
        if (rec->Enabled && !rec->Mask.empty() && CheckRule(rec->Mask, rec->Value).MaskPos > 0) ++broken;
    return broken;
}

void TfrmOptions::LayOut() {
    FLayingOut = true;
    struct TDone {
        TfrmOptions& Form;
        ~TDone() { Form.FLayingOut = false; }
    } done{*this};
    const int dpi = std::max(PixelsPerInch(), 1);
    // Widths follow the DPI, or the font where its letters are wider than
    // the DPI alone makes them: the 52 letters measure about 330 pixels in
    // the 8-point dialog font (Tahoma) at 96 DPI.
    const int letters = TextWidth("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    auto s = [dpi](int v) { return Scale(v, dpi); };
    auto sx = [dpi, letters](int v) { return std::max(Scale(v, dpi), (v * letters + 165) / 330); };
    TGeometry& g = FGeometry;
    g.Dpi = dpi;
    g.Margin = sx(Margin);
    g.Gap = sx(8);
    g.LabelH = std::max(s(13), TextHeight());
    g.EditH = std::max(s(21), TextHeight() + s(8));
    g.ButtonH = std::max(s(25), TextHeight() + s(12));
    auto buttonWidth = [&](const ui::TButtonControl& b, int least) {
        return std::max(sx(least), TextWidth(b.Caption()) + s(16));
    };
    g.ButtonW = std::max({buttonWidth(butAdd, 75), buttonWidth(butModify, 75), buttonWidth(butRemove, 75)});
    const int upW = std::max(buttonWidth(sbUp, 46), buttonWidth(sbDn, 46));
    g.OkW = std::max(buttonWidth(butOK, 75), buttonWidth(butCancel, 75));
    g.CancelW = g.OkW;
    const int box = std::max({sx(BoxWidth), TextWidth(Label1.Caption()), TextWidth(Label2.Caption())});
    g.ClientW = std::max({sx(ClientW), 2 * g.Margin + 2 * box + g.Gap,
                         g.Margin + 3 * g.ButtonW + 2 * s(6) + s(14) + 2 * upW + s(2) + g.Margin});
    // At 96 DPI: tops 8, 41, 249, 265, 292, 313, 329, 360; client height 393.
    const int top = s(8);
    g.ListTop = top + g.ButtonH + g.Gap;
    g.ListH = s(ListHeight);
    g.LabelTop = g.ListTop + g.ListH + g.Gap;
    g.EditTop = g.LabelTop + g.LabelH + s(3);
    g.StatusTop = g.EditTop + g.EditH + s(6);
    g.TryLabelTop = g.StatusTop + g.LabelH + g.Gap;
    g.TryTop = g.TryLabelTop + g.LabelH + s(3);
    g.RuleResultTop = g.TryTop + (g.EditH - g.LabelH) / 2;
    g.ButtonTop = g.TryTop + g.EditH + s(10);
    g.ClientH = g.ButtonTop + g.ButtonH + s(8);
    g.ButtonGap = s(6);

    const int second = g.ClientW - g.Margin - box;
    butAdd.SetBounds(g.Margin, top, g.ButtonW, g.ButtonH);
    butModify.SetBounds(g.Margin + g.ButtonW + g.ButtonGap, top, g.ButtonW, g.ButtonH);
    butRemove.SetBounds(g.Margin + 2 * (g.ButtonW + g.ButtonGap), top, g.ButtonW, g.ButtonH);
    sbUp.SetBounds(butRemove.Left() + g.ButtonW + s(14), top, upW, g.ButtonH);
    sbDn.SetBounds(sbUp.Left() + upW + s(2), top, upW, g.ButtonH);
    vtList.SetBounds(g.Margin, g.ListTop, g.ClientW - 2 * g.Margin, g.ListH);
    vtList.SetColumnWidth(0, box);
    vtList.SetColumnWidth(1, box);
    Label1.SetBounds(g.Margin, g.LabelTop, box, g.LabelH);
    edMask.SetBounds(g.Margin, g.EditTop, box, g.EditH);
    Label2.SetBounds(second, g.LabelTop, box, g.LabelH);
    edChange.SetBounds(second, g.EditTop, box, g.EditH);

    // The layout helpers measure from these bounds and this width.
    if (FElasticLabels && FElasticEdits) {
        FElasticLabels->UpdateControlsWidth(g.ClientW);
        FElasticEdits->UpdateControlsWidth(g.ClientW);
    }
    // A window that had more room than the new layout needs keeps it.
    if (FFirstShow)
        SetClientSize(g.ClientW, g.ClientH);
    else
        SetClientSize(std::max(ClientWidth(), g.ClientW), std::max(ClientHeight(), g.ClientH));
    FLayingOut = false;
    FollowClientSize();
}

void TfrmOptions::FollowClientSize() {
    // The list takes the room a larger window gives; the rows below it keep
    // their distance to the bottom edge, OK and Cancel also to the right.
    // The captions' and boxes' widths are TElastic's (after the first show).
    const TGeometry& g = FGeometry;
    const int dx = ClientWidth() - g.ClientW;
    const int dy = ClientHeight() - g.ClientH;
    vtList.SetBounds(g.Margin, g.ListTop, g.ClientW - 2 * g.Margin + dx, g.ListH + dy);
    Label1.SetTop(g.LabelTop + dy);
    Label2.SetTop(g.LabelTop + dy);
    edMask.SetTop(g.EditTop + dy);
    edChange.SetTop(g.EditTop + dy);
    butOK.SetBounds(g.ClientW - g.Margin - g.CancelW - g.ButtonGap - g.OkW + dx, g.ButtonTop + dy, g.OkW, g.ButtonH);
    butCancel.SetBounds(g.ClientW - g.Margin - g.CancelW + dx, g.ButtonTop + dy, g.CancelW, g.ButtonH);
    if (!FFirstShow && FElasticLabels && FElasticEdits) {
        FElasticLabels->SetNewWidth(ClientWidth());
        FElasticEdits->SetNewWidth(ClientWidth());
    }
    // The rows below the boxes line up with them.
    lblStatus.SetBounds(g.Margin, g.StatusTop + dy, g.ClientW - 2 * g.Margin + dx, g.LabelH);
    lblTry.SetBounds(edMask.Left(), g.TryLabelTop + dy, edMask.Width(), g.LabelH);
    edTry.SetBounds(edMask.Left(), g.TryTop + dy, edMask.Width(), g.EditH);
    lblChainResult.SetBounds(edChange.Left(), g.TryLabelTop + dy, edChange.Width(), g.LabelH);
    lblRuleResult.SetBounds(edChange.Left(), g.RuleResultTop + dy, edChange.Width(), g.LabelH);
}

void TfrmOptions::SavePlacement() {
    TRegistryUtils& settings = FContext.Settings;
    // The bounds and the tested name as one write, never a placement half of one, half of another.
    platform::TRegUpdate update(settings.Registry());
    settings.WriteInt("WinTop", Top());
    settings.WriteInt("WinLeft", Left());
    settings.WriteInt("WinWidth", Width());
    settings.WriteInt("WinHeight", Height());
    settings.WriteStr("TryName", edTry.Text());
    update.Commit();
}

void TfrmOptions::RebuildList() {
    std::vector<TChangerRec*> order;
    order.reserve(vtList.RootNodeCount());
    for (PVirtualNode node = vtList.GetFirst(); node; node = vtList.GetNextSibling(node))
        if (TChangerRec* rec = RuleOf(node)) order.push_back(rec);
    FContext.ChangerList.RebuildList(order);
    UpdateButtons();
}

void TfrmOptions::MakeBackup() { lexishift::MakeBackup(FContext.ChangerList, FContext.ChangerBackup); }

void TfrmOptions::RestoreBackup() {
    // Rows go first, so that no row ever carries a destroyed record; Clear
    // raises no focus notification, so the edit boxes keep their texts.
    vtList.Clear();
    lexishift::RestoreBackup(FContext.ChangerList, FContext.ChangerBackup);
    for (TChangerRec* rec : FContext.ChangerList.Records()) AddRow(rec);
    UpdateButtons();
}

PVirtualNode TfrmOptions::AddRow(TChangerRec* rec) {
    PVirtualNode node = vtList.AddChild(rec);
    vtList.SetCheckType(node, ui::TCheckType::ctTriStateCheckBox);
    bool enabled = rec->Enabled;
    // Setting the box raises OnChecked, which writes the same flag back.
    vtList.SetCheckState(node, enabled ? ui::TCheckState::csCheckedNormal : ui::TCheckState::csUncheckedNormal);
    return node;
}

TChangerRec* TfrmOptions::RuleOf(PVirtualNode node) const {
    return static_cast<TChangerRec*>(vtList.GetNodeData(node));
}

}  // namespace lexishift
