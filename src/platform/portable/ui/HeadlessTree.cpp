// The headless TVirtualStringTree: rows in memory, each carrying the
// caller's address, with the check, focus and selection rules of
// VirtualTrees.h. Rows are painted at once (their texts asked for with
// OnGetText and kept) whenever they change while the form is visible, so a
// test sees what a screen would show, stale texts included.
// Covered by tests/ui/ToolkitTest.cpp (the TreeTest suite) and
// tests/ui/OptionsTest.cpp.
#include <algorithm>

#include "platform/portable/ui/Headless.h"
#include "platform/portable/ui/HeadlessImpl.h"

namespace lexishift::ui {

namespace headless {
namespace {

// Counts whole rows only. The 4 is the border, 2 pixels at top and bottom: a height of 100 leaves
// 96 pixels, or 5 rows, and with a header 76 pixels, or 4 rows.
int RowsInView(const TVirtualStringTree& tree) {
    const TTreeImpl& d = TreeImpl(tree);
    int client = tree.Height() - 4 - (d.Columns.empty() ? 0 : HeaderHeight);
    return client > 0 ? client / RowHeight : 0;
}

// Keeps the last page full where it can: with 10 rows and 4 in view, the top row is at most 6. A
// tree too low for one row is treated as showing one.
void ClampTopRow(TVirtualStringTree& tree) {
    TTreeImpl& d = TreeImpl(tree);
    int last = std::max(0, static_cast<int>(d.Rows.size()) - std::max(1, RowsInView(tree)));
    d.TopRow = std::clamp(d.TopRow, 0, last);
}

void MarkAllDirty(TTreeImpl& d) {
    for (auto& row : d.Rows) Row(*row).Dirty = true;
}

}  // namespace

void PaintTree(TVirtualStringTree& tree) {
    // Rows keep their Dirty mark while the form is hidden, so PaintForm paints them at the next
    // show.
    if (!tree.Parent().Visible() || !common::EventsOn(tree.Parent())) return;
    TTreeImpl& d = TreeImpl(tree);
    // By index: a text handler must not change the rows, but if it does the
    // loop still ends.
    for (std::size_t i = 0; i < d.Rows.size(); ++i) {
        TVirtualNode* node = d.Rows[i].get();
        if (!Row(*node).Dirty) continue;
        // Cleared before the handlers run, so a nested paint that they cause passes over this row
        // unless it is marked again.
        Row(*node).Dirty = false;
        int columns = static_cast<int>(d.Columns.size());
        std::vector<std::wstring> cells;
        for (int c = 0; c < std::max(columns, 1); ++c) {
            std::wstring text;
            if (tree.OnGetText) tree.OnGetText(tree, node, columns == 0 ? NoColumn : c, TVSTTextType::ttNormal, text);
            cells.push_back(std::move(text));
        }
        TRowMark mark = TRowMark::rmNone;
        if (tree.OnGetMark) tree.OnGetMark(tree, node, mark);
        // A handler may have removed the row, so the result is stored only if the row is still in
        // the tree.
        if (d.IndexOf(node) >= 0) {
            Row(*node).Painted = std::move(cells);
            Row(*node).PaintedMark = mark;
        }
    }
}

// Returns the texts kept from the last paint and does not ask OnGetText again, so data changed
// without a repaint shows up as stale.
std::vector<std::wstring> PaintedRow(const TVirtualStringTree& tree, PVirtualNode node) {
    if (TreeImpl(tree).IndexOf(node) < 0) return {};
    return Row(*node).Painted;
}

TRowMark PaintedMark(const TVirtualStringTree& tree, PVirtualNode node) {
    if (TreeImpl(tree).IndexOf(node) < 0) return TRowMark::rmNone;
    return Row(*node).PaintedMark;
}

int TopRow(const TVirtualStringTree& tree) { return TreeImpl(tree).TopRow; }

}  // namespace headless

TVirtualStringTree::TVirtualStringTree(TForm& parent, std::string_view name)
    : TControl(parent, name, TControlKind::VirtualStringTree) {}

void TVirtualStringTree::SetMiscOptions(std::uint32_t options) {
    TreeImpl(*this).MiscOptions = options;
    headless::MarkAllDirty(TreeImpl(*this));
    headless::PaintTree(*this);
}

void TVirtualStringTree::AddColumn(std::string_view caption, int width) {
    TreeImpl(*this).Columns.push_back({std::string(caption), width});
    headless::MarkAllDirty(TreeImpl(*this));
    headless::PaintTree(*this);
}

// Asks for no repaint, because the kept texts do not depend on the width. An unknown column is
// ignored.
void TVirtualStringTree::SetColumnWidth(TColumnIndex column, int width) {
    auto& columns = TreeImpl(*this).Columns;
    if (column >= 0 && column < static_cast<int>(columns.size())) columns[static_cast<std::size_t>(column)].Width = width;
}

// The tree owns the row, and the returned pointer holds until DeleteNode or Clear; moves and
// further rows do not change it. Only the address in data is kept, and the tree does not free what
// it points to.
PVirtualNode TVirtualStringTree::AddChild(void* data) {
    auto& d = TreeImpl(*this);
    d.Rows.push_back(std::make_unique<headless::TRow>());
    PVirtualNode node = d.Rows.back().get();
    // Must be set before painting, since the text handler may read it.
    node->Data = data;
    headless::PaintTree(*this);
    return node;
}

void TVirtualStringTree::SetCheckType(PVirtualNode node, TCheckType type) {
    if (TreeImpl(*this).IndexOf(node) < 0 || node->CheckType == type) return;
    node->CheckType = type;
    headless::Row(*node).Dirty = true;
    headless::PaintTree(*this);
}

// OnGetText and OnGetMark run before the check event, so they see the new state but nothing that
// the check handler goes on to change. Setting the same state raises nothing.
void TVirtualStringTree::SetCheckState(PVirtualNode node, TCheckState state) {
    if (TreeImpl(*this).IndexOf(node) < 0 || node->CheckState == state) return;
    node->CheckState = state;
    headless::Row(*node).Dirty = true;
    headless::PaintTree(*this);
    common::RaiseChecked(*this, node);
}

// Null is accepted and clears the focus; a node that is not in this tree is ignored. The selection
// is left alone, so ClickRow sets both.
void TVirtualStringTree::SetFocusedNode(PVirtualNode node) {
    auto& d = TreeImpl(*this);
    if (node && d.IndexOf(node) < 0) return;
    if (d.Focused == node) return;
    d.Focused = node;
    common::RaiseFocusChanged(*this, node);
}

// At most one row is selected: selecting a row clears the others, while deselecting touches only
// the given row.
void TVirtualStringTree::SetSelected(PVirtualNode node, bool selected) {
    auto& d = TreeImpl(*this);
    if (d.IndexOf(node) < 0) return;
    if (selected)
        for (auto& row : d.Rows) row->Selected = false;
    node->Selected = selected;
}

void TVirtualStringTree::MoveTo(PVirtualNode node, PVirtualNode target, TVTNodeAttachMode mode) {
    auto& d = TreeImpl(*this);
    if (!d.MoveRow(node, target, mode)) return;
    // Every row is asked for its texts again, not just the moved one, as a text may depend on the
    // row's position.
    headless::MarkAllDirty(d);
    headless::PaintTree(*this);
}

// Scrolls no further than needed. With 4 rows in view from row 0, showing row 6 makes row 3 the
// top, so rows 3 to 6 are in view.
void TVirtualStringTree::ScrollIntoView(PVirtualNode node) {
    auto& d = TreeImpl(*this);
    int i = d.IndexOf(node);
    if (i < 0) return;
    int rows = std::max(1, headless::RowsInView(*this));
    if (i < d.TopRow)
        d.TopRow = i;
    else if (i >= d.TopRow + rows)
        d.TopRow = i - rows + 1;
}

// Unlike ScrollIntoView, does not assume room for at least one row: in a tree too low for a whole
// row, this is false for every node.
bool TVirtualStringTree::InView(PVirtualNode node) const {
    const auto& d = TreeImpl(*this);
    int i = d.IndexOf(node);
    return i >= 0 && i >= d.TopRow && i < d.TopRow + headless::RowsInView(*this);
}

void TVirtualStringTree::DeleteNode(PVirtualNode node) {
    auto& d = TreeImpl(*this);
    int i = d.IndexOf(node);
    if (i < 0) return;
    bool wasFocused = d.Focused == node;
    // Cleared before the erase below frees the row, so Focused does not point to freed memory.
    if (wasFocused) d.Focused = nullptr;
    d.Rows.erase(d.Rows.begin() + i);
    // With 4 rows in view and row 6 of 10 at the top, deleting one row moves the top to 5.
    headless::ClampTopRow(*this);
    // Raised last, so the handler finds the row gone and may change the tree itself.
    if (wasFocused) common::RaiseFocusChanged(*this, nullptr);
}

void TVirtualStringTree::RepaintNode(PVirtualNode node) {
    if (TreeImpl(*this).IndexOf(node) < 0) return;
    headless::Row(*node).Dirty = true;
    headless::PaintTree(*this);
}

// Frees all rows, so node pointers held by callers become invalid. Unlike DeleteNode, it raises no
// focus event.
void TVirtualStringTree::Clear() {
    auto& d = TreeImpl(*this);
    d.Focused = nullptr;
    d.Rows.clear();
    d.TopRow = 0;
}

}  // namespace lexishift::ui
