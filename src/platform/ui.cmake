# Window toolkit layer (included by src/platform/CMakeLists.txt).
#   lexishift::ui_api        the interface headers (platform/ui/)
#   lexishift::ui_headless   the headless toolkit, on every platform
#   lexishift::ui            the platform's toolkit: the Win32 one on Windows
#                            (when its sources are there), the headless one
#                            everywhere else
# Natively the headless toolkit is a shared library, so that a test and the
# plug-in module it loads share one toolkit, as a program and a plug-in share
# the system's window library.
add_library(lexishift_ui_api INTERFACE)
add_library(lexishift::ui_api ALIAS lexishift_ui_api)
target_include_directories(lexishift_ui_api INTERFACE ${PROJECT_SOURCE_DIR}/src)

if(WIN32)
  set(_lexishift_headless_kind STATIC)
else()
  set(_lexishift_headless_kind SHARED)
endif()
# What both toolkits share (platform/ui/ToolkitCommon.cpp) is compiled into
# each, against the header of that toolkit's records.
set(LEXISHIFT_UI_COMMON_SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui/ToolkitCommon.cpp)

add_library(lexishift_ui_headless ${_lexishift_headless_kind}
  ${LEXISHIFT_UI_COMMON_SOURCES}
  ${CMAKE_CURRENT_LIST_DIR}/portable/ui/HeadlessForms.cpp
  ${CMAKE_CURRENT_LIST_DIR}/portable/ui/HeadlessTree.cpp
  ${CMAKE_CURRENT_LIST_DIR}/portable/ui/HeadlessUserInput.cpp
)
add_library(lexishift::ui_headless ALIAS lexishift_ui_headless)
target_link_libraries(lexishift_ui_headless PUBLIC lexishift::ui_api)
target_compile_definitions(lexishift_ui_headless PRIVATE
  LEXISHIFT_UI_IMPL_HEADER="platform/portable/ui/HeadlessImpl.h")

if(WIN32)
  # The Win32 toolkit (platform/win32/ui/): define lexishift_ui_win32 here,
  # linking lexishift::ui_api, and make lexishift::ui an alias of it.
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/win32/ui/ui.cmake)
    include(${CMAKE_CURRENT_LIST_DIR}/win32/ui/ui.cmake)
  endif()
endif()
if(NOT TARGET lexishift::ui)
  add_library(lexishift::ui ALIAS lexishift_ui_headless)
endif()
