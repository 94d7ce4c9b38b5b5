// The host's main window; see HostWindow.h.
#include "HostWindow.h"

#include <windows.h>

#include <commctrl.h>

#include <vector>

#include "FolderRename.h"

namespace lexishift::host {

namespace {

// Lets a user preview and carry out a plug-in's renames in one folder. RunMainWindow keeps a
// TMainState on its own stack and passes its address to window creation; MainProc stores that
// address in the window and hands the state to the helpers. Create builds the controls, Layout
// places them, and Replan turns the folder text into Entries, which FillList and ShowStatus
// display. The state must outlive the window, so RunMainWindow returns only after its message loop
// has ended.
constexpr int IdFolder = 101;
constexpr int IdList = 102;
constexpr int IdOptions = 103;
constexpr int IdRename = 104;
constexpr int IdFiles = 105;
constexpr const char* ClassName = "LexishiftHostWindow";

// Shared by the helpers through MainProc. The handles stay null until Create runs inside window
// creation, so code that can run earlier has to test them. Host is borrowed from RunMainWindow's
// caller and isn't deleted here.
struct TMainState {
    TPluginHost* Host = nullptr;
    std::string DisplayName;
    HFONT Font = nullptr;
    HWND Status = nullptr;
    HWND FolderLabel = nullptr;
    HWND Folder = nullptr;
    HWND ListButton = nullptr;
    HWND OptionsButton = nullptr;
    HWND RenameButton = nullptr;
    HWND Files = nullptr;
    std::vector<TRenameEntry> Entries;
    std::string InitialFolder;
};

// Reserves one byte more than the reported length for the NUL that GetWindowTextA writes, then
// shrinks to the count actually copied. An empty field gives a buffer of 1, a count of 0 and so an
// empty string.
std::string WindowText(HWND window) {
    std::string text(static_cast<std::size_t>(GetWindowTextLengthA(window)) + 1, '\0');
    text.resize(static_cast<std::size_t>(GetWindowTextA(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

// Query sends a message to the plug-in on each refresh, so this can throw EHostError and has to be
// called where that is caught.
void ShowStatus(TMainState& state, const std::string& extra = std::string()) {
    std::string text = "Plug-in: " + state.DisplayName + (state.Host->Query() ? " (active)" : " (inactive)");
    text += "    Activation callbacks: " + std::to_string(state.Host->Activations().size());
    if (!extra.empty()) text += "    " + extra;
    SetWindowTextA(state.Status, text.c_str());
}

void FillList(TMainState& state) {
    ListView_DeleteAllItems(state.Files);
    int row = 0;
    for (const TRenameEntry& entry : state.Entries) {
        LVITEMA item{};
        item.mask = LVIF_TEXT;
        item.iItem = row;
        // The list view API takes a writable pointer even for insertion, where it only reads the
        // text; hence the const_cast here and the local string copies for the other two columns.
        item.pszText = const_cast<char*>(entry.OldName.c_str());
        // The row has to exist before its columns 1 and 2 can be set, so the insertion comes
        // first.
        ListView_InsertItem(state.Files, &item);
        std::string newName = entry.NewName == entry.OldName ? std::string("(unchanged)") : entry.NewName;
        ListView_SetItemText(state.Files, row, 1, newName.data());
        std::string note = entry.Done ? std::string("renamed") : entry.Problem;
        ListView_SetItemText(state.Files, row, 2, note.data());
        ++row;
    }
}

// Rebuilds Entries from what the folder field holds now, replacing the previous plan with its Done
// flags and notes. An empty field gives an empty list without asking the plug-in for names.
void Replan(TMainState& state) {
    const std::string folder = WindowText(state.Folder);
    if (folder.empty()) {
        state.Entries.clear();
    } else {
        state.Entries = PlanRenames(*state.Host, folder);
    }
    FillList(state);
    ShowStatus(state, std::to_string(state.Entries.size()) + " files");
}

// The 10 by 10 size is provisional, since Layout sets the real one on WM_SIZE. For a child window
// the menu argument carries the control id, which comes back in WM_COMMAND. state.Font must
// already be set, because it is sent to the control here.
HWND AddChild(HWND parent, TMainState& state, const char* className, const char* text, DWORD style, int id,
              DWORD exStyle = 0) {
    HWND child = CreateWindowExA(exStyle, className, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 10, 10, parent,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleA(nullptr),
                                 nullptr);
    SendMessageA(child, WM_SETFONT, reinterpret_cast<WPARAM>(state.Font), TRUE);
    return child;
}

// Works from the right edge inwards: the three buttons keep their width and the folder field takes
// the rest. With a width of 744, buttonsLeft is 744 - 8 - 270 - 12 = 454, the field runs from 56
// to 448, and the last button ends at 736, leaving the margin of 8. The list starts at 34 + 24 + 8
// = 66 and fills the remaining height.
void Layout(TMainState& state, int width, int height) {
    const int margin = 8, row = 24, button = 90;
    MoveWindow(state.Status, margin, margin, width - 2 * margin, 18, TRUE);
    const int y = margin + 26;
    MoveWindow(state.FolderLabel, margin, y + 4, 44, 18, TRUE);
    const int buttonsLeft = width - margin - 3 * button - 2 * 6;
    MoveWindow(state.Folder, margin + 48, y, buttonsLeft - margin - 48 - 6, row, TRUE);
    MoveWindow(state.ListButton, buttonsLeft, y, button, row, TRUE);
    MoveWindow(state.OptionsButton, buttonsLeft + button + 6, y, button, row, TRUE);
    MoveWindow(state.RenameButton, buttonsLeft + 2 * (button + 6), y, button, row, TRUE);
    const int listTop = y + row + 8;
    MoveWindow(state.Files, margin, listTop, width - 2 * margin, height - listTop - margin, TRUE);
}

void Create(HWND window, TMainState& state) {
    NONCLIENTMETRICSA metrics{};
    // Windows reads cbSize to learn which structure layout it is given, so it must be set before
    // the call.
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    state.Font = CreateFontIndirectA(&metrics.lfMessageFont);
    state.Status = AddChild(window, state, "STATIC", "", SS_LEFTNOWORDWRAP, 0);
    state.FolderLabel = AddChild(window, state, "STATIC", "Folder:", 0, 0);
    state.Folder = AddChild(window, state, "EDIT", state.InitialFolder.c_str(), WS_TABSTOP | ES_AUTOHSCROLL,
                            IdFolder, WS_EX_CLIENTEDGE);
    state.ListButton = AddChild(window, state, "BUTTON", "&List", WS_TABSTOP | BS_DEFPUSHBUTTON, IdList);
    state.OptionsButton = AddChild(window, state, "BUTTON", "&Options...", WS_TABSTOP, IdOptions);
    state.RenameButton = AddChild(window, state, "BUTTON", "&Rename", WS_TABSTOP, IdRename);
    state.Files = AddChild(window, state, WC_LISTVIEWA, "", WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS, IdFiles,
                           WS_EX_CLIENTEDGE);
    // Full-row selection and double buffering are extended list view styles, which are set by
    // message after creation and not through the exStyle argument.
    ListView_SetExtendedListViewStyle(state.Files, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
    const struct {
        const char* Caption;
        int Width;
    } columns[] = {{"Name", 220}, {"New name", 220}, {"Note", 220}};
    for (int i = 0; i < 3; ++i) {
        LVCOLUMNA column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        column.pszText = const_cast<char*>(columns[i].Caption);
        column.cx = columns[i].Width;
        ListView_InsertColumn(state.Files, i, &column);
    }
}

LRESULT CALLBACK MainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null until WM_NCCREATE has stored the pointer. Windows sends some messages, such as
    // WM_GETMINMAXINFO, before that, and they fall through to DefWindowProcA.
    auto* state = reinterpret_cast<TMainState*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    try {
        switch (message) {
        case WM_NCCREATE: {
            auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
            SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
            // Leaves the switch so that DefWindowProcA handles the message too; returning 0 here
            // would make window creation fail.
            break;
        }
        case WM_CREATE:
            Create(window, *state);
            return 0;
        case WM_SIZE:
            if (state != nullptr && state->Files != nullptr) Layout(*state, LOWORD(lParam), HIWORD(lParam));
            return 0;
        case WM_COMMAND:
            if (state == nullptr) break;
            // Looks at the control id alone. Notifications from the folder field match no case, so
            // typing there doesn't replan; that waits for a button.
            switch (LOWORD(wParam)) {
            case IdList:
                Replan(*state);
                return 0;
            case IdOptions:
                // The returned flag is ignored: the plan is recomputed either way, as the options
                // can change the names the plug-in gives.
                state->Host->ShowOptions();
                Replan(*state);
                return 0;
            case IdRename: {
                // Plans afresh, so the renames follow the current folder text and options and not
                // an older list on screen.
                Replan(*state);
                const int renamed = ApplyRenames(WindowText(state->Folder), state->Entries);
                // Only redraws. Another Replan would overwrite the entries and lose the outcome
                // that the Note column shows.
                FillList(*state);
                ShowStatus(*state, std::to_string(renamed) + " renamed");
                return 0;
            }
            }
            break;
        case WM_DESTROY:
            if (state != nullptr && state->Font != nullptr) DeleteObject(state->Font);
            PostQuitMessage(0);
            return 0;
        }
    } catch (const std::exception& error) {
        MessageBoxA(window, error.what(), "Lexishift host", MB_OK | MB_ICONERROR);
        return 0;
    } catch (...) {
        MessageBoxA(window, "Unexpected error", "Lexishift host", MB_OK | MB_ICONERROR);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

int RunMainWindow(HINSTANCE instance, TPluginHost& host, const std::string& folder) {
    INITCOMMONCONTROLSEX init{sizeof(INITCOMMONCONTROLSEX), ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES};
    // Registers the list view class, which Create needs while CreateWindowExA is still running.
    InitCommonControlsEx(&init);
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = MainProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
    windowClass.hIcon = LoadIcon(nullptr, IDI_APPLICATION);
    // A system colour index passed as a class brush needs 1 added, so that index 0 isn't taken for
    // a null brush.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = ClassName;
    RegisterClassExA(&windowClass);

    TMainState state;
    state.Host = &host;
    // Must be set before CreateWindowExA, which sends WM_CREATE before it returns; Create copies
    // this text into the folder field.
    state.InitialFolder = folder;
    HWND window = CreateWindowExA(0, ClassName, "Lexishift host", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                  760, 480, nullptr, nullptr, instance, &state);
    if (window == nullptr) {
        MessageBoxA(nullptr, LastErrorText(GetLastError()).c_str(), "Lexishift host", MB_OK | MB_ICONERROR);
        return 1;
    }
    // Comes before Start, so a request for the owner window made during start-up already gets this
    // handle.
    host.SetOwnerWindow(window);
    try {
        host.Start(0x4C455849);  // host data: any value the plug-in must hand back
        state.DisplayName = host.DisplayName();
        SetWindowTextA(window, ("Lexishift host - " + state.DisplayName).c_str());
        // Runs after DisplayName is filled in, because the status line includes it. If an earlier
        // step throws, the error is shown and the window still opens, with an empty list.
        Replan(state);
    } catch (const std::exception& error) {
        MessageBoxA(window, error.what(), "Lexishift host", MB_OK | MB_ICONERROR);
    }
    ShowWindow(window, SW_SHOWDEFAULT);

    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        // Gives the window dialog keys: Tab moves between controls and Enter presses the default
        // button, List. A message handled here has already been dispatched, so it must not be
        // dispatched again.
        if (IsDialogMessageA(window, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    // The value given to PostQuitMessage, which MainProc sets to 0 on WM_DESTROY.
    return static_cast<int>(message.wParam);
}

}  // namespace lexishift::host
