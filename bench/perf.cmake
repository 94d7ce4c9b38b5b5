# The rename pass side by side with PCRE2, std::regex, Boost.Regex and RE2
# (bench_rename, run by bench/run.sh), with its agreement check on the
# corpus in bench/corpus/. Packages: scripts/deps.sh bench.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LEXISHIFT_PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(LEXISHIFT_RE2 REQUIRED IMPORTED_TARGET re2)
find_package(Boost 1.74 REQUIRED COMPONENTS regex)
find_package(Threads REQUIRED)

# The rule cache of the rename pass: from the plug-in's library once its
# list carries RuleCache.cpp, built here from the source until then.
set(bench_rulecache_in_plugin FALSE)
if(TARGET lexishift_rename_pass)
  get_target_property(bench_pass_sources lexishift_rename_pass SOURCES)
  if(bench_pass_sources MATCHES "RuleCache\\.cpp")
    set(bench_rulecache_in_plugin TRUE)
  endif()
endif()
if(bench_rulecache_in_plugin)
  add_library(bench_rulecache INTERFACE)
  target_link_libraries(bench_rulecache INTERFACE lexishift::rename_pass)
else()
  add_library(bench_rulecache STATIC ${PROJECT_SOURCE_DIR}/src/plugin/RuleCache.cpp)
  target_include_directories(bench_rulecache PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(bench_rulecache PUBLIC lexishift::regex)
endif()

add_library(bench_perf_corpus STATIC ${CMAKE_CURRENT_LIST_DIR}/PerfCorpus.cpp)
target_include_directories(bench_perf_corpus PUBLIC ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR}/src)
target_compile_definitions(bench_perf_corpus PRIVATE
  LEXISHIFT_PERF_CORPUS_DIR="${CMAKE_CURRENT_LIST_DIR}/corpus")

add_executable(bench_rename
  ${CMAKE_CURRENT_LIST_DIR}/PerfMain.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PerfFlows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PerfCheck.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PerfAlloc.cpp
)
target_link_libraries(bench_rename PRIVATE
  bench_perf_corpus bench_rulecache lexishift::rename_pass lexishift::regex benchmark::benchmark
  PkgConfig::LEXISHIFT_PCRE2 PkgConfig::LEXISHIFT_RE2 Boost::regex Threads::Threads)

# The rule cache's tests, also here until tests/plugin and tests/perf build
# them: the unit test and the whole-corpus comparison with the fresh flow.
find_package(GTest QUIET)
if(GTest_FOUND AND NOT TARGET perf_tests)
  add_executable(bench_rulecache_tests
    ${PROJECT_SOURCE_DIR}/tests/plugin/RuleCacheTest.cpp
    ${PROJECT_SOURCE_DIR}/tests/perf/RuleCacheCorpusTest.cpp
  )
  target_link_libraries(bench_rulecache_tests PRIVATE
    bench_rulecache bench_perf_corpus GTest::gtest GTest::gtest_main)
  if(LEXISHIFT_BUILD_TESTS)
    add_test(NAME bench_rulecache_tests COMMAND bench_rulecache_tests)
  endif()
endif()
