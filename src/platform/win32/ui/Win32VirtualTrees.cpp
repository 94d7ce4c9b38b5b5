// TVirtualStringTree on Win32: a report-mode list view with check boxes,
// one item per row, whose cell texts are callbacks (LPSTR_TEXTCALLBACK):
// the list view asks OnGetText whenever it paints, so the rows stay
// virtual. The toolkit keeps the rows (order, check state, focus,
// selection) itself and mirrors them into the list view; every change the
// layer makes is marked, so only the user's own changes raise events.
// Check boxes are toggled here, not by the list view, so a click on a box
// never moves the focus and rows without a check box ignore it.
// The rules it keeps are those of platform/ui/VirtualTrees.h.
// Covered by tests/win32 (ToolkitWin32Test; OptionsWindowTest through the DLL).
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/win32/ui/Win32UiImpl.h"

namespace lexishift::ui {

namespace win32 {
namespace {

// Marks the layer's own changes of the list view, so its notifications
// are not taken for the user's.
class TQuiet {
public:
    explicit TQuiet(TTreeImpl& tree) : FTree(tree) { ++FTree.Programmatic; }
    ~TQuiet() { --FTree.Programmatic; }
    TQuiet(const TQuiet&) = delete;
    TQuiet& operator=(const TQuiet&) = delete;

private:
    TTreeImpl& FTree;
};

UINT StateImage(const TTreeImpl& t, const TVirtualNode& node) {
    if (!HasCheckBox(t, node)) return 0;
    switch (node.CheckState) {
    case TCheckState::csUncheckedNormal: return 1;
    case TCheckState::csCheckedNormal: return 2;
    case TCheckState::csMixedNormal: return 3;
    }
    return 0;
}

void SyncRow(TTreeImpl& t, int index) {
    if (t.Window == nullptr) return;
    TVirtualNode* node = t.RowAt(index);
    if (node == nullptr) return;
    TQuiet quiet(t);
    LVITEMA item{};
    item.mask = LVIF_PARAM;
    item.iItem = index;
    item.lParam = reinterpret_cast<LPARAM>(node);
    SendMessageA(t.Window, LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&item));
    LVITEMA state{};
    state.stateMask = LVIS_STATEIMAGEMASK | LVIS_FOCUSED | LVIS_SELECTED;
    state.state = INDEXTOSTATEIMAGEMASK(StateImage(t, *node)) | (t.Focused == node ? LVIS_FOCUSED : 0) |
                  (node->Selected ? LVIS_SELECTED : 0);
    SendMessageA(t.Window, LVM_SETITEMSTATE, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&state));
}

void SyncAll(TTreeImpl& t) {
    for (int i = 0; i < static_cast<int>(t.Rows.size()); ++i) SyncRow(t, i);
    if (t.Window != nullptr) InvalidateRect(t.Window, nullptr, FALSE);
}

bool UserCanReach(const TTreeImpl& t) {
    return t.Parent != nullptr && t.Parent->Impl().Visible && t.Enabled && t.Window != nullptr;
}

// The user clicked a row's box (or pressed Space on the focused row).
void UserToggle(TVirtualStringTree& tree, TVirtualNode* node) {
    if (node != nullptr && UserCanReach(TreeImpl(tree))) ToggleCheckBox(tree, *node);
}

// The list view moved its focus or selection on the user's input: take
// the focus over first (and report it), then the selection.
void FollowSelection(TVirtualStringTree& tree) {
    TTreeImpl& t = TreeImpl(tree);
    for (int i = 0; i < static_cast<int>(t.Rows.size()); ++i) {
        const UINT state = static_cast<UINT>(SendMessageA(t.Window, LVM_GETITEMSTATE, static_cast<WPARAM>(i), LVIS_SELECTED));
        t.Rows[static_cast<std::size_t>(i)]->Selected = (state & LVIS_SELECTED) != 0;
    }
}

void FollowListView(TVirtualStringTree& tree) {
    TTreeImpl& t = TreeImpl(tree);
    const int focusedIndex = static_cast<int>(SendMessageA(t.Window, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
    TVirtualNode* focused = t.RowAt(focusedIndex);
    if (focused != t.Focused) {
        t.Focused = focused;
        RaiseFocusChanged(tree, focused);
    }
    FollowSelection(tree);
}

void CopyText(const std::wstring& text, NMLVDISPINFOW& info) {
    if (info.item.pszText == nullptr || info.item.cchTextMax <= 0) return;
    const std::size_t count = std::min<std::size_t>(text.size(), static_cast<std::size_t>(info.item.cchTextMax - 1));
    std::copy_n(text.data(), count, info.item.pszText);
    info.item.pszText[count] = L'\0';
}

void CopyText(const std::wstring& text, NMLVDISPINFOA& info) {
    if (info.item.pszText == nullptr || info.item.cchTextMax <= 0) return;
    info.item.pszText[0] = 0;
    if (text.empty()) return;
    const int written = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), info.item.pszText,
                                            info.item.cchTextMax - 1, nullptr, nullptr);
    info.item.pszText[std::max(written, 0)] = 0;
}

// The small images of rows: 0 none (transparent), 1 error, 2 warning.
int MarkImage(TRowMark mark) {
    switch (mark) {
    case TRowMark::rmError: return 1;
    case TRowMark::rmWarning: return 2;
    case TRowMark::rmNone: break;
    }
    return 0;
}

void AddMarkImages(HWND list) {
    const int width = GetSystemMetrics(SM_CXSMICON);
    const int height = GetSystemMetrics(SM_CYSMICON);
    HIMAGELIST images = ImageList_Create(width, height, ILC_COLOR32 | ILC_MASK, 3, 0);
    if (images == nullptr) return;
    HDC screen = GetDC(nullptr);
    HBITMAP colour = CreateCompatibleBitmap(screen, width, height);
    ReleaseDC(nullptr, screen);
    std::vector<WORD> ones(static_cast<std::size_t>((width + 15) / 16 * height), 0xFFFF);
    HBITMAP mask = CreateBitmap(width, height, 1, 1, ones.data());  // all transparent
    ImageList_Add(images, colour, mask);
    DeleteObject(colour);
    DeleteObject(mask);
    ImageList_AddIcon(images, LoadIconA(nullptr, MAKEINTRESOURCEA(32513)));  // IDI_ERROR (IDI_HAND)
    ImageList_AddIcon(images, LoadIconA(nullptr, MAKEINTRESOURCEA(32515)));  // IDI_WARNING (IDI_EXCLAMATION)
    // The list view destroys the list with itself (no LVS_SHAREIMAGELISTS).
    SendMessageA(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images));
}

template <class TInfo>
void AnswerDisplayInfo(TVirtualStringTree& tree, TInfo& info) {
    if ((info.item.mask & LVIF_IMAGE) != 0) {
        info.item.iImage = 0;
        TTreeImpl& t = TreeImpl(tree);
        TVirtualNode* node = t.RowAt(info.item.iItem);
        if (node != nullptr && info.item.iSubItem == 0 && tree.OnGetMark && EventsOn(t.Parent)) {
            TRowMark mark = TRowMark::rmNone;
            tree.OnGetMark(tree, node, mark);
            info.item.iImage = MarkImage(mark);
        }
    }
    if ((info.item.mask & LVIF_TEXT) == 0) return;
    if (info.item.pszText != nullptr && info.item.cchTextMax > 0) info.item.pszText[0] = 0;
    TTreeImpl& t = TreeImpl(tree);
    TVirtualNode* node = t.RowAt(info.item.iItem);
    if (node == nullptr || !tree.OnGetText || !EventsOn(t.Parent)) return;
    const TColumnIndex column = t.ImplicitColumn ? NoColumn : info.item.iSubItem;
    std::wstring text;
    tree.OnGetText(tree, node, column, TVSTTextType::ttNormal, text);
    CopyText(text, info);
}

// Adds a third check image, for the mixed state, to the list view's own
// two (drawn the way the system draws a three-state box).
void AddMixedCheckImage(HWND list) {
    auto images = reinterpret_cast<HIMAGELIST>(SendMessageA(list, LVM_GETIMAGELIST, LVSIL_STATE, 0));
    if (images == nullptr || ImageList_GetImageCount(images) != 2) return;
    int width = 0, height = 0;
    if (!ImageList_GetIconSize(images, &width, &height) || width <= 0 || height <= 0) return;
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT all{0, 0, width, height};
    FillRect(dc, &all, GetSysColorBrush(COLOR_WINDOW));
    RECT box{1, 1, width - 1, height - 1};
    DrawFrameControl(dc, &box, DFC_BUTTON, DFCS_BUTTON3STATE | DFCS_CHECKED | DFCS_FLAT);
    SelectObject(dc, old);
    DeleteDC(dc);
    ImageList_Add(images, bitmap, nullptr);
    DeleteObject(bitmap);
}

// The last column takes whatever width the others leave, so the header
// has no empty piece at its end and the columns fit the client width.
void FitLastColumn(TTreeImpl& t) {
    if (t.Window == nullptr || t.Columns.empty() || t.Fitting) return;
    t.Fitting = true;
    RECT client;
    GetClientRect(t.Window, &client);
    const int last = static_cast<int>(t.Columns.size()) - 1;
    int others = 0;
    for (int i = 0; i < last; ++i) others += static_cast<int>(SendMessageA(t.Window, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(i), 0));
    // Never wider than the room left, or a vertical scroll bar would bring
    // a horizontal one with it; a little is kept for the header to show.
    const int width = std::max(GetSystemMetrics(SM_CXVSCROLL), static_cast<int>(client.right) - others);
    if (SendMessageA(t.Window, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(last), 0) != width) {
        SendMessageA(t.Window, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(last), MAKELPARAM(width, 0));
        // The header paints the new width at once, captions whole.
        if (HWND header = reinterpret_cast<HWND>(SendMessageA(t.Window, LVM_GETHEADER, 0, 0))) InvalidateRect(header, nullptr, TRUE);
    }
    t.Fitting = false;
}

}  // namespace

LRESULT HandleTreeNotify(TVirtualStringTree& tree, NMHDR& header) {
    TTreeImpl& t = TreeImpl(tree);
    switch (header.code) {
    case LVN_GETDISPINFOW:
        AnswerDisplayInfo(tree, reinterpret_cast<NMLVDISPINFOW&>(header));
        return 0;
    case LVN_GETDISPINFOA:
        AnswerDisplayInfo(tree, reinterpret_cast<NMLVDISPINFOA&>(header));
        return 0;
    case NM_DBLCLK: {
        const auto& activate = reinterpret_cast<NMITEMACTIVATE&>(header);
        TVirtualNode* node = t.RowAt(activate.iItem);
        if (node != nullptr && tree.OnDblClick && EventsOn(t.Parent)) tree.OnDblClick(tree, node);
        return 0;
    }
    case LVN_ITEMCHANGING: {
        if (t.Programmatic > 0) return FALSE;
        const auto& change = reinterpret_cast<NMLISTVIEW&>(header);
        // Check boxes change only through UserToggle and SetCheckState.
        if ((change.uChanged & LVIF_STATE) != 0 && ((change.uOldState ^ change.uNewState) & LVIS_STATEIMAGEMASK) != 0) {
            return TRUE;
        }
        return FALSE;
    }
    case LVN_ITEMCHANGED: {
        if (t.Programmatic > 0) return 0;
        const auto& change = reinterpret_cast<NMLISTVIEW&>(header);
        if ((change.uChanged & LVIF_STATE) == 0) return 0;
        const UINT changed = change.uOldState ^ change.uNewState;
        if ((changed & LVIS_FOCUSED) != 0 && (change.uNewState & LVIS_FOCUSED) == 0) {
            // A click on another row takes the focus off the old row before
            // it gives it to the new one; only if no row has it once the
            // list view is done has the focus really gone.
            FollowSelection(tree);
            PostMessageA(t.Window, MsgRecheckFocus, 0, 0);
        } else if ((changed & (LVIS_FOCUSED | LVIS_SELECTED)) != 0) {
            FollowListView(tree);
        }
        return 0;
    }
    }
    return 0;
}

LRESULT CALLBACK TreeProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* t = reinterpret_cast<TTreeImpl*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (t == nullptr || t->BaseProc == nullptr) return DefWindowProcA(window, msg, wParam, lParam);
    try {
        auto& tree = static_cast<TVirtualStringTree&>(*t->Self);
        switch (msg) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            LVHITTESTINFO hit{};
            hit.pt = POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
            const int index = static_cast<int>(CallWindowProcA(t->BaseProc, window, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
            TVirtualNode* node = t->RowAt(index);
            if (node != nullptr && (hit.flags & LVHT_ONITEMSTATEICON) != 0 && StateImage(*t, *node) != 0) {
                if (GetFocus() != window) SetFocus(window);
                UserToggle(tree, node);
                return 0;
            }
            break;
        }
        case WM_KEYDOWN:
            if (wParam == VK_SPACE) {
                if (t->Focused != nullptr) UserToggle(tree, t->Focused);
                return 0;
            }
            break;
        case WM_CHAR:
            if (wParam == ' ') return 0;
            break;
        case MsgRecheckFocus:
            FollowListView(tree);
            return 0;
        case WM_SIZE: {
            const LRESULT result = CallWindowProcA(t->BaseProc, window, msg, wParam, lParam);
            FitLastColumn(*t);
            return result;
        }
        case WM_NOTIFY: {
            // The header tells its list view when the user sized a column.
            const LRESULT result = CallWindowProcA(t->BaseProc, window, msg, wParam, lParam);
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            if (header->code == HDN_ITEMCHANGEDA || header->code == HDN_ITEMCHANGEDW || header->code == HDN_ENDTRACKA ||
                header->code == HDN_ENDTRACKW) {
                FitLastColumn(*t);
            }
            return result;
        }
        }
        return CallWindowProcA(t->BaseProc, window, msg, wParam, lParam);
    } catch (...) {
        CatchIntoGuard();
        return 0;
    }
}

}  // namespace win32

using namespace win32;

TVirtualStringTree::TVirtualStringTree(TForm& parent, std::string_view name)
    : TControl(parent, name, TControlKind::VirtualStringTree) {
    TTreeImpl& t = TreeImpl(*this);
    HWND list = t.Window;
    SendMessageA(list, CCM_SETUNICODEFORMAT, TRUE, 0);
    SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE,
                 LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER | LVS_EX_LABELTIP,
                 LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER | LVS_EX_LABELTIP);
    AddMixedCheckImage(list);
    AddMarkImages(list);
    // A list view shows nothing without a column: until the tree has
    // columns of its own, one column without a header holds the rows.
    LVCOLUMNA column{};
    column.mask = LVCF_WIDTH;
    column.cx = 2000;
    SendMessageA(list, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&column));
    SetWindowLongPtrA(list, GWL_STYLE, GetWindowLongPtrA(list, GWL_STYLE) | LVS_NOCOLUMNHEADER);
    t.ImplicitColumn = true;
    SetWindowLongPtrA(list, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&t));
    t.BaseProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TreeProc)));
}

void TVirtualStringTree::SetMiscOptions(std::uint32_t options) {
    TTreeImpl& t = TreeImpl(*this);
    if (t.MiscOptions == options) return;
    t.MiscOptions = options;
    SyncAll(t);
}

void TVirtualStringTree::AddColumn(std::string_view caption, int width) {
    TTreeImpl& t = TreeImpl(*this);
    t.Columns.push_back({std::string(caption), width});
    if (t.Window == nullptr) return;
    std::string text(caption);
    LVCOLUMNA column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    column.pszText = text.data();
    column.cx = std::max(width, 0);
    column.iSubItem = static_cast<int>(t.Columns.size()) - 1;
    if (t.ImplicitColumn) {
        t.ImplicitColumn = false;
        SendMessageA(t.Window, LVM_SETCOLUMNA, 0, reinterpret_cast<LPARAM>(&column));
        SetWindowLongPtrA(t.Window, GWL_STYLE, GetWindowLongPtrA(t.Window, GWL_STYLE) & ~LVS_NOCOLUMNHEADER);
        SetWindowPos(t.Window, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    } else {
        SendMessageA(t.Window, LVM_INSERTCOLUMNA, static_cast<WPARAM>(t.Columns.size() - 1),
                     reinterpret_cast<LPARAM>(&column));
    }
    // The column before the new one keeps its own width; the new one fills.
    if (t.Columns.size() >= 2) {
        SendMessageA(t.Window, LVM_SETCOLUMNWIDTH, t.Columns.size() - 2,
                     MAKELPARAM(std::max(t.Columns[t.Columns.size() - 2].Width, 0), 0));
    }
    FitLastColumn(t);
}

void TVirtualStringTree::SetColumnWidth(TColumnIndex column, int width) {
    TTreeImpl& t = TreeImpl(*this);
    if (column < 0 || column >= static_cast<int>(t.Columns.size())) return;
    t.Columns[static_cast<std::size_t>(column)].Width = width;
    if (t.Window == nullptr) return;
    SendMessageA(t.Window, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(column), MAKELPARAM(std::max(width, 0), 0));
    FitLastColumn(t);
}

PVirtualNode TVirtualStringTree::AddChild(void* data) {
    TTreeImpl& t = TreeImpl(*this);
    auto node = std::make_unique<TVirtualNode>();
    node->Data = data;
    TVirtualNode* row = node.get();
    t.Rows.push_back(std::move(node));
    if (t.Window != nullptr) {
        TQuiet quiet(t);
        LVITEMA item{};
        item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_IMAGE;
        item.iItem = static_cast<int>(t.Rows.size()) - 1;
        item.pszText = LPSTR_TEXTCALLBACKA;
        item.iImage = I_IMAGECALLBACK;
        item.lParam = reinterpret_cast<LPARAM>(row);
        SendMessageA(t.Window, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
        SyncRow(t, item.iItem);
    }
    return row;
}

void TVirtualStringTree::SetCheckType(PVirtualNode node, TCheckType type) {
    TTreeImpl& t = TreeImpl(*this);
    const int index = t.IndexOf(node);
    if (index < 0 || node->CheckType == type) return;
    node->CheckType = type;
    SyncRow(t, index);
}

void TVirtualStringTree::SetCheckState(PVirtualNode node, TCheckState state) {
    TTreeImpl& t = TreeImpl(*this);
    const int index = t.IndexOf(node);
    if (index < 0 || node->CheckState == state) return;
    node->CheckState = state;
    SyncRow(t, index);
    RaiseChecked(*this, node);
}

void TVirtualStringTree::SetFocusedNode(PVirtualNode node) {
    TTreeImpl& t = TreeImpl(*this);
    if (node != nullptr && t.IndexOf(node) < 0) return;
    if (node == t.Focused) return;
    TVirtualNode* old = t.Focused;
    t.Focused = node;
    SyncRow(t, t.IndexOf(old));
    SyncRow(t, t.IndexOf(node));
    RaiseFocusChanged(*this, node);
}

void TVirtualStringTree::SetSelected(PVirtualNode node, bool selected) {
    TTreeImpl& t = TreeImpl(*this);
    const int index = t.IndexOf(node);
    if (index < 0) return;
    if (selected) {
        for (int i = 0; i < static_cast<int>(t.Rows.size()); ++i) {
            TVirtualNode* other = t.RowAt(i);
            if (other != node && other->Selected) {
                other->Selected = false;
                SyncRow(t, i);
            }
        }
    }
    if (node->Selected == selected) return;
    node->Selected = selected;
    SyncRow(t, index);
}

void TVirtualStringTree::MoveTo(PVirtualNode node, PVirtualNode target, TVTNodeAttachMode mode) {
    TTreeImpl& t = TreeImpl(*this);
    if (t.MoveRow(node, target, mode)) SyncAll(t);
}

void TVirtualStringTree::ScrollIntoView(PVirtualNode node) {
    TTreeImpl& t = TreeImpl(*this);
    const int index = t.IndexOf(node);
    if (index < 0 || t.Window == nullptr) return;
    TQuiet quiet(t);
    SendMessageA(t.Window, LVM_ENSUREVISIBLE, static_cast<WPARAM>(index), FALSE);
}

bool TVirtualStringTree::InView(PVirtualNode node) const {
    const TTreeImpl& t = TreeImpl(*this);
    const int index = t.IndexOf(node);
    if (index < 0 || t.Window == nullptr) return false;
    RECT item{};
    item.left = LVIR_BOUNDS;
    if (!SendMessageA(t.Window, LVM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item))) return false;
    RECT client;
    GetClientRect(t.Window, &client);
    HWND header = reinterpret_cast<HWND>(SendMessageA(t.Window, LVM_GETHEADER, 0, 0));
    if (header != nullptr && IsWindowVisible(header) && (GetWindowLongPtrA(t.Window, GWL_STYLE) & LVS_NOCOLUMNHEADER) == 0) {
        RECT headerBounds;
        GetWindowRect(header, &headerBounds);
        client.top += headerBounds.bottom - headerBounds.top;
    }
    return item.top >= client.top && item.bottom <= client.bottom;
}

void TVirtualStringTree::DeleteNode(PVirtualNode node) {
    TTreeImpl& t = TreeImpl(*this);
    const int index = t.IndexOf(node);
    if (index < 0) return;
    const bool wasFocused = t.Focused == node;
    if (wasFocused) t.Focused = nullptr;
    if (t.Window != nullptr) {
        TQuiet quiet(t);
        SendMessageA(t.Window, LVM_DELETEITEM, static_cast<WPARAM>(index), 0);
    }
    t.Rows.erase(t.Rows.begin() + index);
    // The list view may have passed its focus or selection on to a
    // neighbour; the rows say where they are.
    SyncAll(t);
    if (wasFocused) RaiseFocusChanged(*this, nullptr);
}

void TVirtualStringTree::RepaintNode(PVirtualNode node) {
    TTreeImpl& t = TreeImpl(*this);
    const int index = t.IndexOf(node);
    if (index < 0 || t.Window == nullptr) return;
    SendMessageA(t.Window, LVM_REDRAWITEMS, static_cast<WPARAM>(index), static_cast<LPARAM>(index));
}

void TVirtualStringTree::Clear() {
    TTreeImpl& t = TreeImpl(*this);
    t.Focused = nullptr;
    if (t.Window != nullptr) {
        TQuiet quiet(t);
        SendMessageA(t.Window, LVM_DELETEALLITEMS, 0, 0);
    }
    t.Rows.clear();
}

}  // namespace lexishift::ui
