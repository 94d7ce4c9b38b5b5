// TfrmOptions: the layout of the window, its handlers and the private
// operations that keep the live rule list equal to the rows (see Options.h).
// Covered by tests/ui/OptionsTest.cpp.
#include "rules/Options.h"

#include <vector>

#include "rules/ChangerList.h"
#include "settings/RegistryUtils.h"

namespace lexishift {
namespace {

using ui::PVirtualNode;

// The window: client area 520 x 336 at (200, 150).
//   buttons      Add | Modify | Remove   up down
//   the list of rules, two columns
//   "Mask:"               "Replace with:"       (ElasticLabels)
//   [ mask box         ]  [ value box        ]  (ElasticEdits)
//                                   [ OK ] [ Cancel ]
constexpr int ClientW = 520;
constexpr int ClientH = 336;
constexpr int Margin = 8;
constexpr int BoxWidth = 248;
constexpr int SecondColumn = Margin + BoxWidth + 8;

// The list takes the room a larger window gives; the captions, the edit
// boxes and OK and Cancel keep their distance to the bottom edge, OK and
// Cancel also to the right edge. (Their widths are TElastic's.)
void FollowClientSize(TfrmOptions& f) {
    const int dx = f.ClientWidth() - ClientW;
    const int dy = f.ClientHeight() - ClientH;
    f.vtList.SetBounds(Margin, 41, ClientW - 2 * Margin + dx, 200 + dy);
    f.Label1.SetTop(249 + dy);
    f.Label2.SetTop(249 + dy);
    f.edMask.SetTop(265 + dy);
    f.edChange.SetTop(265 + dy);
    f.butOK.SetBounds(ClientW - Margin - 75 - 6 - 75 + dx, 300 + dy, 75, 25);
    f.butCancel.SetBounds(ClientW - Margin - 75 + dx, 300 + dy, 75, 25);
}

}  // namespace

TfrmOptions::TfrmOptions(TOptionsContext context) : ui::TForm("frmOptions"), FContext(std::move(context)) {
    SetCaption("Lexishift options");
    SetBounds(200, 150, 0, 0);
    SetClientSize(ClientW, ClientH);

    butAdd.SetCaption("&Add");
    butAdd.SetBounds(Margin, 8, 75, 25);
    butModify.SetCaption("&Modify");
    butModify.SetBounds(89, 8, 75, 25);
    butRemove.SetCaption("&Remove");
    butRemove.SetBounds(170, 8, 75, 25);
    sbUp.SetCaption("Up");
    sbUp.SetBounds(259, 8, 46, 25);
    sbDn.SetCaption("Down");
    sbDn.SetBounds(307, 8, 46, 25);

    vtList.SetBounds(Margin, 41, ClientW - 2 * Margin, 200);
    vtList.SetMiscOptions(ui::toCheckSupport);
    vtList.AddColumn("Mask", BoxWidth);
    vtList.AddColumn("Replace with", BoxWidth);

    Label1.SetCaption("Mas&k:");
    Label1.SetBounds(Margin, 249, BoxWidth, 13);
    edMask.SetBounds(Margin, 265, BoxWidth, 21);
    Label2.SetCaption("Replace &with:");
    Label2.SetBounds(SecondColumn, 249, BoxWidth, 13);
    edChange.SetBounds(SecondColumn, 265, BoxWidth, 21);

    butOK.SetCaption("OK");
    butOK.SetBounds(ClientW - Margin - 75 - 6 - 75, 300, 75, 25);
    butOK.SetDefault(true);
    butCancel.SetCaption("Cancel");
    butCancel.SetBounds(ClientW - Margin - 75, 300, 75, 25);
    butCancel.SetCancel(true);

    OnCreate = [this] { FormCreate(); };
    OnShow = [this] { FormShow(); };
    OnResize = [this] { FormResize(); };
    OnClose = [this](ui::TCloseAction& action) { FormClose(action); };
    OnHide = [this] { FormHide(); };
    OnDestroy = [this] { FormDestroy(); };
    SetMessageHandler(ui::MsgActivate, [this](ui::TMessage& msg) { WMACTIVATE(msg); });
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
    butOK.OnClick = [this] { butOKClick(); };
    butCancel.OnClick = [this] { butCancelClick(); };
    edMask.OnChange = [this] { edMaskChange(); };
    edChange.OnChange = [this] { edMaskChange(); };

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
    if (!FFirstShow) return;
    TRegistryUtils& settings = FContext.Settings;
    if (settings.ReadInt("WinTop", NoStoredPlacement) != NoStoredPlacement) {
        // Each bound is read with the current one as its default and applied
        // as it is, even off the screen.
        SetTop(settings.ReadInt("WinTop", Top()));
        SetLeft(settings.ReadInt("WinLeft", Left()));
        SetWidth(settings.ReadInt("WinWidth", Width()));
        SetHeight(settings.ReadInt("WinHeight", Height()));
    }
    FFirstShow = false;
}

void TfrmOptions::FormResize() {
    FollowClientSize(*this);
    // Size changes while the window is made and restored move nothing
    // sideways; after that each layout starts again from the bounds
    // registered at creation.
    if (FFirstShow || !FElasticLabels || !FElasticEdits) return;
    FElasticLabels->SetNewWidth(ClientWidth());
    FElasticEdits->SetNewWidth(ClientWidth());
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

// ----- the list's events

void TfrmOptions::vtListGetText(ui::TVirtualStringTree& sender, PVirtualNode node, ui::TColumnIndex column,
                                ui::TVSTTextType textType, std::wstring& cellText) {
    if (textType != ui::TVSTTextType::ttNormal) return;
    TChangerRec* rec = RuleOf(node);
    if (!rec || sender.GetNodeLevel(node) != 0) return;
    if (column == 0)
        cellText = ui::AnsiToWide(rec->Mask);
    else if (column == 1)
        cellText = ui::AnsiToWide(rec->Value);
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
}

// ----- private operations

void TfrmOptions::UpdateButtons() {
    PVirtualNode focused = vtList.FocusedNode();
    butAdd.SetEnabled(!edMask.Text().empty() && !edChange.Text().empty());
    butModify.SetEnabled(butAdd.Enabled() && focused);
    butRemove.SetEnabled(focused != nullptr);
    sbUp.SetEnabled(focused && vtList.GetPreviousSibling(focused));
    sbDn.SetEnabled(focused && vtList.GetNextSibling(focused));
}

void TfrmOptions::SavePlacement() {
    TRegistryUtils& settings = FContext.Settings;
    // The four bounds as one write, never a placement half of one, half of another.
    platform::TRegUpdate update(settings.Registry());
    settings.WriteInt("WinTop", Top());
    settings.WriteInt("WinLeft", Left());
    settings.WriteInt("WinWidth", Width());
    settings.WriteInt("WinHeight", Height());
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
