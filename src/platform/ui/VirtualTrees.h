// TVirtualStringTree: the toolkit's list view of rows that carry an address
// of the program's own records. The tree stores no texts: it asks for them
// with OnGetText whenever it paints a cell or Text() is called. Rows are
// flat (all at nesting level 0), so a row's siblings are its neighbours.
//
// Rules every implementation keeps, beyond those of Forms.h:
//   - AddChild appends a row without check box, unchecked, unselected,
//     unfocused; it raises no event.
//   - SetCheckState, and a user's click on a row's box, raise OnChecked after
//     the state has changed; nothing is raised when it stays the same. A
//     user's click works only with toCheckSupport and a check type other than
//     ctNone; it toggles checked <-> unchecked (mixed becomes checked) and
//     does not move the focus.
//   - SetFocusedNode raises OnFocusChanged after the focus has moved, with
//     the new row (or nullptr) and column 0 (NoColumn when there are no
//     columns); nothing is raised when the row was already focused. A user's
//     click on a row focuses it and then selects it.
//   - DeleteNode of the focused row leaves no row focused and raises
//     OnFocusChanged(nullptr) once the row is gone; deleting another row
//     raises nothing. Clear deletes every row and raises nothing, not even
//     for the focus.
//   - Columns fit the tree's client width: the last column takes what the
//     others leave (never a horizontal scroll bar for it alone).
//   - Selection is single: selecting a row deselects every other.
//   - MoveTo moves one row to just before or after another; focus, selection
//     and check state go with it; no event.
//   - A PVirtualNode stays valid until its row is deleted; passing nullptr to
//     the operations below is allowed and does nothing (or answers
//     nullptr / 0 / false).
// Covered by tests/ui/ToolkitTest.cpp (the TreeTest suite) and
// tests/win32/ToolkitWin32Test.cpp (TreeWin32Test).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/ui/Forms.h"

namespace lexishift::ui {

// One row; defined by the implementation.
struct TVirtualNode;
using PVirtualNode = TVirtualNode*;

using TColumnIndex = int;
inline constexpr TColumnIndex NoColumn = -1;

// The kind of text asked for: the cell's main text, or the static text that
// some trees draw after it.
enum class TVSTTextType { ttNormal, ttStatic };

enum class TCheckType { ctNone, ctCheckBox, ctTriStateCheckBox };
enum class TCheckState { csUncheckedNormal, csCheckedNormal, csMixedNormal };
enum class TVTNodeAttachMode { amInsertBefore, amInsertAfter };
// A mark a row shows before its first cell (an icon on screen).
enum class TRowMark { rmNone, rmError, rmWarning };

// Bits of MiscOptions.
enum TVTMiscOption : std::uint32_t {
    toCheckSupport = 0x1,  // rows may show check boxes that the user can click
};

class TVirtualStringTree : public TControl {
public:
    TVirtualStringTree(TForm& parent, std::string_view name);

    std::uint32_t MiscOptions() const;
    void SetMiscOptions(std::uint32_t options);

    // Header columns, numbered from 0 in the order added.
    void AddColumn(std::string_view caption, int width);
    int ColumnCount() const;
    std::string ColumnCaption(TColumnIndex column) const;
    // The width a column was given (the last one fills the rest on screen).
    int ColumnWidth(TColumnIndex column) const;
    void SetColumnWidth(TColumnIndex column, int width);

    // Rows.
    PVirtualNode AddChild(void* data);
    void* GetNodeData(PVirtualNode node) const;
    unsigned RootNodeCount() const;
    unsigned GetNodeLevel(PVirtualNode node) const;
    PVirtualNode GetFirst() const;
    PVirtualNode GetLast() const;
    PVirtualNode GetNext(PVirtualNode node) const;
    PVirtualNode GetPrevious(PVirtualNode node) const;
    PVirtualNode GetNextSibling(PVirtualNode node) const;
    PVirtualNode GetPreviousSibling(PVirtualNode node) const;

    TCheckType CheckType(PVirtualNode node) const;
    void SetCheckType(PVirtualNode node, TCheckType type);
    TCheckState CheckState(PVirtualNode node) const;
    void SetCheckState(PVirtualNode node, TCheckState state);

    PVirtualNode FocusedNode() const;
    void SetFocusedNode(PVirtualNode node);
    bool Selected(PVirtualNode node) const;
    void SetSelected(PVirtualNode node, bool selected);

    void MoveTo(PVirtualNode node, PVirtualNode target, TVTNodeAttachMode mode);
    // Scrolls so that the whole row is in view; InView tells whether it is.
    void ScrollIntoView(PVirtualNode node);
    bool InView(PVirtualNode node) const;
    void DeleteNode(PVirtualNode node);
    // Paints the row again, asking for its texts anew.
    void RepaintNode(PVirtualNode node);
    void Clear();

    // The cell's text as OnGetText gives it (ttNormal).
    std::wstring Text(PVirtualNode node, TColumnIndex column) const;

    std::function<void(TVirtualStringTree& sender, PVirtualNode node, TColumnIndex column,
                       TVSTTextType textType, std::wstring& cellText)>
        OnGetText;
    std::function<void(TVirtualStringTree& sender, PVirtualNode node, TColumnIndex column)>
        OnFocusChanged;
    std::function<void(TVirtualStringTree& sender, PVirtualNode node)> OnChecked;
    // Asked, like OnGetText, whenever the row is painted.
    std::function<void(TVirtualStringTree& sender, PVirtualNode node, TRowMark& mark)> OnGetMark;
    // A double-click on a row, after the click has focused it.
    std::function<void(TVirtualStringTree& sender, PVirtualNode node)> OnDblClick;
};

}  // namespace lexishift::ui
