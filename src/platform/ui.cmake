# Window toolkit layer (included by src/platform/CMakeLists.txt).
#   lexishift::ui_api        the interface headers (platform/ui/) that
#                            programs use
#   lexishift_ui_common      what both toolkits share (ToolkitCommon.h/.cpp):
#                            compiled once, linked into each toolkit
#   lexishift::ui_headless   the headless toolkit, on every platform
#   lexishift::ui_win32      the Win32 toolkit (win32/ui/ui.cmake), Windows only
#   lexishift::ui            the platform's toolkit: the Win32 one on Windows,
#                            the headless one everywhere else
# Natively the headless toolkit is a shared library, so that a test and the
# plug-in module it loads share one toolkit, as a program and a plug-in share
# the system's window library.
add_library(lexishift_ui_api INTERFACE)
add_library(lexishift::ui_api ALIAS lexishift_ui_api)
lexishift_headers(lexishift_ui_api PUBLIC
  platform/ui/Forms.h platform/ui/StdCtrls.h platform/ui/VirtualTrees.h platform/ui/UserInput.h)

# The common part reaches each toolkit's records only through the accessors
# that ToolkitCommon.h declares and each toolkit defines.
add_library(lexishift_ui_common OBJECT ${CMAKE_CURRENT_LIST_DIR}/ui/ToolkitCommon.cpp)
set_target_properties(lexishift_ui_common PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(lexishift_ui_common PUBLIC lexishift::ui_api)
lexishift_headers(lexishift_ui_common PUBLIC platform/ui/ToolkitCommon.h)

if(WIN32)
  set(_lexishift_headless_kind STATIC)
else()
  set(_lexishift_headless_kind SHARED)
endif()
add_library(lexishift_ui_headless ${_lexishift_headless_kind}
  ${CMAKE_CURRENT_LIST_DIR}/portable/ui/HeadlessForms.cpp
  ${CMAKE_CURRENT_LIST_DIR}/portable/ui/HeadlessTree.cpp
  ${CMAKE_CURRENT_LIST_DIR}/portable/ui/HeadlessUserInput.cpp
)
add_library(lexishift::ui_headless ALIAS lexishift_ui_headless)
target_link_libraries(lexishift_ui_headless PUBLIC lexishift::ui_api PRIVATE lexishift_ui_common)
lexishift_headers(lexishift_ui_headless
  PUBLIC platform/portable/ui/Headless.h
  PRIVATE platform/portable/ui/HeadlessImpl.h)

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/win32/ui/ui.cmake)
else()
  add_library(lexishift::ui ALIAS lexishift_ui_headless)
endif()
