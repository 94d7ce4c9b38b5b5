# The compiler side of the regex engine: object and errors, compiler and
# program encoding, atom readers, search hints. None of it needs the matcher.
add_executable(regex_compiler_tests
  ${CMAKE_CURRENT_LIST_DIR}/ObjectTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CompilerTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CompilerAllocTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AtomsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HintsTest.cpp
)
target_include_directories(regex_compiler_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(regex_compiler_tests PRIVATE lexishift::regex GTest::gtest GTest::gtest_main)
add_test(NAME regex_compiler_tests COMMAND regex_compiler_tests)
