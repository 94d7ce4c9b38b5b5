// The headless TVirtualStringTree: rows in memory, each carrying the
// caller's address, with the check, focus and selection rules of
// VirtualTrees.h. Rows are painted at once (their texts asked for with
// OnGetText and kept) whenever they change while the form is visible, so a
// test sees what a screen would show, stale texts included.
// Covered by tests/ui/UiTreeTest.cpp.
#include <algorithm>

#include "platform/portable/ui/Headless.h"
#include "platform/portable/ui/HeadlessImpl.h"

namespace lexishift::ui {

int TTreeImpl::IndexOf(const TVirtualNode* node) const {
    if (!node) return -1;
    for (std::size_t i = 0; i < Rows.size(); ++i)
        if (Rows[i].get() == node) return static_cast<int>(i);
    return -1;
}

namespace headless {
namespace {

int RowsInView(const TVirtualStringTree& tree) {
    const TTreeImpl& d = TreeImpl(tree);
    int client = tree.Height() - 4 - (d.Columns.empty() ? 0 : HeaderHeight);
    return client > 0 ? client / RowHeight : 0;
}

void ClampTopRow(TVirtualStringTree& tree) {
    TTreeImpl& d = TreeImpl(tree);
    int last = std::max(0, static_cast<int>(d.Rows.size()) - std::max(1, RowsInView(tree)));
    d.TopRow = std::clamp(d.TopRow, 0, last);
}

void MarkAllDirty(TTreeImpl& d) {
    for (auto& row : d.Rows) row->Dirty = true;
}

}  // namespace

TTreeImpl& TreeImpl(const TVirtualStringTree& tree) { return static_cast<TTreeImpl&>(tree.Impl()); }

void PaintTree(TVirtualStringTree& tree) {
    if (!tree.Parent().Visible() || !EventsOn(tree.Parent())) return;
    TTreeImpl& d = TreeImpl(tree);
    // By index: a text handler must not change the rows, but if it does the
    // loop still ends.
    for (std::size_t i = 0; i < d.Rows.size(); ++i) {
        TVirtualNode* node = d.Rows[i].get();
        if (!node->Dirty) continue;
        node->Dirty = false;
        int columns = static_cast<int>(d.Columns.size());
        std::vector<std::wstring> cells;
        for (int c = 0; c < std::max(columns, 1); ++c) {
            std::wstring text;
            if (tree.OnGetText) tree.OnGetText(tree, node, columns == 0 ? NoColumn : c, TVSTTextType::ttNormal, text);
            cells.push_back(std::move(text));
        }
        if (d.IndexOf(node) >= 0) node->Painted = std::move(cells);
    }
}

std::vector<std::wstring> PaintedRow(const TVirtualStringTree& tree, PVirtualNode node) {
    if (TreeImpl(tree).IndexOf(node) < 0) return {};
    return node->Painted;
}

int TopRow(const TVirtualStringTree& tree) { return TreeImpl(tree).TopRow; }

}  // namespace headless

using headless::TreeImpl;

TVirtualStringTree::TVirtualStringTree(TForm& parent, std::string_view name)
    : TControl(parent, name, TControlKind::VirtualStringTree) {}

std::uint32_t TVirtualStringTree::MiscOptions() const { return TreeImpl(*this).MiscOptions; }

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

int TVirtualStringTree::ColumnCount() const { return static_cast<int>(TreeImpl(*this).Columns.size()); }

std::string TVirtualStringTree::ColumnCaption(TColumnIndex column) const {
    const auto& columns = TreeImpl(*this).Columns;
    if (column < 0 || column >= static_cast<int>(columns.size())) return {};
    return columns[static_cast<std::size_t>(column)].Caption;
}

PVirtualNode TVirtualStringTree::AddChild(void* data) {
    auto& d = TreeImpl(*this);
    d.Rows.push_back(std::make_unique<TVirtualNode>());
    PVirtualNode node = d.Rows.back().get();
    node->Data = data;
    headless::PaintTree(*this);
    return node;
}

void* TVirtualStringTree::GetNodeData(PVirtualNode node) const {
    return TreeImpl(*this).IndexOf(node) >= 0 ? node->Data : nullptr;
}

unsigned TVirtualStringTree::RootNodeCount() const { return static_cast<unsigned>(TreeImpl(*this).Rows.size()); }
unsigned TVirtualStringTree::GetNodeLevel(PVirtualNode) const { return 0; }

PVirtualNode TVirtualStringTree::GetFirst() const {
    const auto& rows = TreeImpl(*this).Rows;
    return rows.empty() ? nullptr : rows.front().get();
}

PVirtualNode TVirtualStringTree::GetLast() const {
    const auto& rows = TreeImpl(*this).Rows;
    return rows.empty() ? nullptr : rows.back().get();
}

PVirtualNode TVirtualStringTree::GetNext(PVirtualNode node) const {
    const auto& d = TreeImpl(*this);
    int i = d.IndexOf(node);
    if (i < 0 || i + 1 >= static_cast<int>(d.Rows.size())) return nullptr;
    return d.Rows[static_cast<std::size_t>(i + 1)].get();
}

PVirtualNode TVirtualStringTree::GetPrevious(PVirtualNode node) const {
    const auto& d = TreeImpl(*this);
    int i = d.IndexOf(node);
    if (i <= 0) return nullptr;
    return d.Rows[static_cast<std::size_t>(i - 1)].get();
}

PVirtualNode TVirtualStringTree::GetNextSibling(PVirtualNode node) const { return GetNext(node); }
PVirtualNode TVirtualStringTree::GetPreviousSibling(PVirtualNode node) const { return GetPrevious(node); }

TCheckType TVirtualStringTree::CheckType(PVirtualNode node) const {
    return TreeImpl(*this).IndexOf(node) >= 0 ? node->CheckType : TCheckType::ctNone;
}

void TVirtualStringTree::SetCheckType(PVirtualNode node, TCheckType type) {
    if (TreeImpl(*this).IndexOf(node) < 0 || node->CheckType == type) return;
    node->CheckType = type;
    node->Dirty = true;
    headless::PaintTree(*this);
}

TCheckState TVirtualStringTree::CheckState(PVirtualNode node) const {
    return TreeImpl(*this).IndexOf(node) >= 0 ? node->CheckState : TCheckState::csUncheckedNormal;
}

void TVirtualStringTree::SetCheckState(PVirtualNode node, TCheckState state) {
    if (TreeImpl(*this).IndexOf(node) < 0 || node->CheckState == state) return;
    node->CheckState = state;
    node->Dirty = true;
    headless::PaintTree(*this);
    if (OnChecked && headless::EventsOn(Parent())) OnChecked(*this, node);
}

PVirtualNode TVirtualStringTree::FocusedNode() const { return TreeImpl(*this).Focused; }

void TVirtualStringTree::SetFocusedNode(PVirtualNode node) {
    auto& d = TreeImpl(*this);
    if (node && d.IndexOf(node) < 0) return;
    if (d.Focused == node) return;
    d.Focused = node;
    if (OnFocusChanged && headless::EventsOn(Parent()))
        OnFocusChanged(*this, node, d.Columns.empty() ? NoColumn : 0);
}

bool TVirtualStringTree::Selected(PVirtualNode node) const {
    return TreeImpl(*this).IndexOf(node) >= 0 && node->Selected;
}

void TVirtualStringTree::SetSelected(PVirtualNode node, bool selected) {
    auto& d = TreeImpl(*this);
    if (d.IndexOf(node) < 0) return;
    if (selected)
        for (auto& row : d.Rows) row->Selected = false;
    node->Selected = selected;
}

void TVirtualStringTree::MoveTo(PVirtualNode node, PVirtualNode target, TVTNodeAttachMode mode) {
    auto& d = TreeImpl(*this);
    int from = d.IndexOf(node);
    if (from < 0 || d.IndexOf(target) < 0 || node == target) return;
    std::unique_ptr<TVirtualNode> moving = std::move(d.Rows[static_cast<std::size_t>(from)]);
    d.Rows.erase(d.Rows.begin() + from);
    int to = d.IndexOf(target) + (mode == TVTNodeAttachMode::amInsertAfter ? 1 : 0);
    d.Rows.insert(d.Rows.begin() + to, std::move(moving));
    headless::MarkAllDirty(d);
    headless::PaintTree(*this);
}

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
    if (wasFocused) d.Focused = nullptr;
    d.Rows.erase(d.Rows.begin() + i);
    headless::ClampTopRow(*this);
    if (wasFocused && OnFocusChanged && headless::EventsOn(Parent()))
        OnFocusChanged(*this, nullptr, d.Columns.empty() ? NoColumn : 0);
}

void TVirtualStringTree::RepaintNode(PVirtualNode node) {
    if (TreeImpl(*this).IndexOf(node) < 0) return;
    node->Dirty = true;
    headless::PaintTree(*this);
}

void TVirtualStringTree::Clear() {
    auto& d = TreeImpl(*this);
    d.Focused = nullptr;
    d.Rows.clear();
    d.TopRow = 0;
}

std::wstring TVirtualStringTree::Text(PVirtualNode node, TColumnIndex column) const {
    std::wstring text;
    if (TreeImpl(*this).IndexOf(node) < 0) return text;
    if (OnGetText && headless::EventsOn(Parent()))
        OnGetText(const_cast<TVirtualStringTree&>(*this), node, column, TVSTTextType::ttNormal, text);
    return text;
}

}  // namespace lexishift::ui
