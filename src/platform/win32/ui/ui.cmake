# The Win32 window toolkit (included by src/platform/ui.cmake on Windows):
# forms as dialog windows, the standard controls, the tree view as a list
# view, and the user-input helpers for tests. It becomes lexishift::ui.
add_library(lexishift_ui_win32 STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Win32Forms.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Win32StdCtrls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Win32VirtualTrees.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Win32UserInput.cpp
)
add_library(lexishift::ui_win32 ALIAS lexishift_ui_win32)
add_library(lexishift::ui ALIAS lexishift_ui_win32)
target_link_libraries(lexishift_ui_win32 PUBLIC lexishift::ui_api comctl32 gdi32 user32 PRIVATE lexishift_ui_common)
lexishift_headers(lexishift_ui_win32 PRIVATE platform/win32/ui/Win32UiImpl.h)
