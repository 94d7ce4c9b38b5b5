# ApplyRenameRule with realistic rules over the name corpus (ns per name and
# rule, the most steps one application spends), Exec on a compiled program,
# the step budget at work, long names and the stack high-water mark.
add_executable(bench_apply ${CMAKE_CURRENT_LIST_DIR}/ApplyBench.cpp)
target_link_libraries(bench_apply PRIVATE lexishift::regex benchmark::benchmark)
target_compile_definitions(bench_apply PRIVATE LEXISHIFT_BENCH_NAMES="${CMAKE_CURRENT_LIST_DIR}/corpus/names.txt")
if(NOT WIN32)
  find_package(Threads REQUIRED)
  target_link_libraries(bench_apply PRIVATE Threads::Threads)
endif()
