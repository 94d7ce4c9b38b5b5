# The compiler side of the regex engine: object and errors, compiler and
# program encoding, atom readers, search hints. None of it needs the matcher.
add_executable(regex_compiler_tests
  ${CMAKE_CURRENT_LIST_DIR}/ObjectTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CompilerTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CompilerAllocTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AtomsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HintsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Utf8CompilerTest.cpp
)
target_include_directories(regex_compiler_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
include(${PROJECT_SOURCE_DIR}/tests/support/alloccount.cmake)
# The object tests compare case folding with the platform's case mapping.
target_link_libraries(regex_compiler_tests PRIVATE
  lexishift::regex lexishift::regex_listing lexishift::casemap lexishift::alloccount GTest::gtest GTest::gtest_main)
add_test(NAME regex_compiler_tests COMMAND regex_compiler_tests)

# The dump tool: a listing for a good pattern; the engine's message and a
# non-zero exit for a bad one.
add_test(NAME lexdump_listing COMMAND lexdump "^(\\d+)[ _-]+(.*)$" i m)
set_tests_properties(lexdump_listing PROPERTIES
  PASS_REGULAR_EXPRESSION "74  EOLML +-> 79.*StartCharSet   \\[0-9\\] \\(10\\)")
add_test(NAME lexdump_utf8_listing COMMAND lexdump "\\x{E9}+\\d" i --utf8)
set_tests_properties(lexdump_utf8_listing PROPERTIES
  PASS_REGULAR_EXPRESSION "text mode  Utf8.*PLUS .*ANYOFU +-> -      \\[\\\\x\\{C9\\}\\\\x\\{E9\\}\\].*ANYOFU .*\\[0-9\\] \\+digit")
add_test(NAME lexdump_error_exit COMMAND lexdump "(a")
set_tests_properties(lexdump_error_exit PROPERTIES WILL_FAIL TRUE)
add_test(NAME lexdump_error_text COMMAND lexdump "(a")
set_tests_properties(lexdump_error_text PROPERTIES
  PASS_REGULAR_EXPRESSION "^TLexRegex\\(comp\\): ParseReg Unmatched \\(\\) \\(pos 2\\)")
