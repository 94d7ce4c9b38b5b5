# The rename pass side by side with PCRE2, std::regex, Boost.Regex and RE2
# (bench_rename, run by bench/run.sh), with its agreement check on the
# corpus in bench/corpus/. Packages: scripts/deps.sh bench.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LEXISHIFT_PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(LEXISHIFT_RE2 REQUIRED IMPORTED_TARGET re2)
find_package(Boost 1.74 REQUIRED COMPONENTS regex)
find_package(Threads REQUIRED)

add_library(bench_perf_corpus STATIC ${CMAKE_CURRENT_LIST_DIR}/PerfCorpus.cpp)
target_include_directories(bench_perf_corpus PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(bench_perf_corpus PUBLIC lexishift::rename_pass)
target_compile_definitions(bench_perf_corpus PRIVATE
  LEXISHIFT_PERF_CORPUS_DIR="${CMAKE_CURRENT_LIST_DIR}/corpus")

add_executable(bench_rename
  ${CMAKE_CURRENT_LIST_DIR}/PerfMain.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PerfFlows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PerfCheck.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PerfAlloc.cpp
)
target_link_libraries(bench_rename PRIVATE
  bench_perf_corpus lexishift::rename_pass lexishift::regex benchmark::benchmark
  PkgConfig::LEXISHIFT_PCRE2 PkgConfig::LEXISHIFT_RE2 Boost::regex Threads::Threads)
