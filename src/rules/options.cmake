# The options window (included by src/rules/CMakeLists.txt). It is written
# against the window toolkit's interface only; the program that links it
# picks the toolkit: the headless one natively and in tests, the Win32 one in
# the Windows DLL.
add_library(lexishift_options STATIC ${CMAKE_CURRENT_SOURCE_DIR}/Options.cpp)
add_library(lexishift::options ALIAS lexishift_options)
lexishift_headers(lexishift_options PUBLIC rules/Options.h)
target_link_libraries(lexishift_options PUBLIC lexishift::rules lexishift::ui_api PRIVATE lexishift::regex)
