# The matcher side of the regex engine: matching, template expansion,
# replace-all, ApplyRenameRule, and the stack, record and step bounds.
add_executable(regex_matcher_tests
  ${CMAKE_CURRENT_LIST_DIR}/MatcherTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MatcherAllocTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SubstTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ApplyTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BoundsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HintAgreementTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Utf8HintsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Utf8MatcherTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Utf8Test.cpp
)
target_include_directories(regex_matcher_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
include(${PROJECT_SOURCE_DIR}/tests/support/alloccount.cmake)
target_link_libraries(regex_matcher_tests PRIVATE
  lexishift::regex lexishift::regex_listing lexishift::alloccount GTest::gtest GTest::gtest_main)
if(NOT WIN32)
  find_package(Threads REQUIRED)
  target_link_libraries(regex_matcher_tests PRIVATE Threads::Threads)
endif()
add_test(NAME regex_matcher_tests COMMAND regex_matcher_tests)

# The fuzz target's seed corpus, replayed as a normal test (no libFuzzer).
add_executable(regex_fuzz_replay ${PROJECT_SOURCE_DIR}/fuzz/RegexFuzzer.cpp ${PROJECT_SOURCE_DIR}/fuzz/ReplayMain.cpp)
target_link_libraries(regex_fuzz_replay PRIVATE lexishift::regex lexishift::regex_listing)
add_test(NAME regex_fuzz_replay COMMAND regex_fuzz_replay ${PROJECT_SOURCE_DIR}/fuzz/corpus/regex)
