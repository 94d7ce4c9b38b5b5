# Lexishift.dll (included by src/plugin/CMakeLists.txt on Windows): a PE32
# DLL whose only export is PluginMain, by name and as ordinal 1 (the .def
# file), over the Win32 window toolkit. The toolchain links libgcc and
# libstdc++ statically, so the DLL needs only system DLLs.
enable_language(RC)

add_library(lexishift_plugin SHARED
  PluginExport.cpp
  win32/DllMain.cpp
  win32/Lexishift.rc
  Lexishift.def
)
set_target_properties(lexishift_plugin PROPERTIES
  PREFIX ""
  OUTPUT_NAME Lexishift
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin
)
target_link_libraries(lexishift_plugin PRIVATE lexishift::plugin_core lexishift::ui)
target_link_options(lexishift_plugin PRIVATE -Wl,--no-undefined)
# The version record takes the project's version from a generated header.
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/win32/LexishiftVersion.h CONTENT
"#define LEXISHIFT_VERSION_COMMAS ${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0
#define LEXISHIFT_VERSION_TEXT \"${PROJECT_VERSION}\"
")
target_include_directories(lexishift_plugin PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/win32)
# The manifest is read by the resource compiler; rebuild when it changes.
set_property(SOURCE win32/Lexishift.rc APPEND PROPERTY OBJECT_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/win32/Lexishift.manifest)
add_library(lexishift::plugin ALIAS lexishift_plugin)
# The shipped DLL carries no debug information (a few hundred KB instead of
# several MB); the symbols go to Lexishift.dll.debug beside it, which gdb and
# winedbg find through the debug link.
if(CMAKE_OBJCOPY)
  add_custom_command(TARGET lexishift_plugin POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:lexishift_plugin> $<TARGET_FILE:lexishift_plugin>.debug
    COMMAND ${CMAKE_OBJCOPY} --strip-debug --add-gnu-debuglink=$<TARGET_FILE:lexishift_plugin>.debug
            $<TARGET_FILE:lexishift_plugin>
    VERBATIM)
endif()
