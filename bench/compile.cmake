# Compile speed of typical rename masks, and allocations per compile.
add_executable(bench_compile ${CMAKE_CURRENT_LIST_DIR}/CompileBench.cpp)
include(${PROJECT_SOURCE_DIR}/tests/support/alloccount.cmake)
target_link_libraries(bench_compile PRIVATE lexishift::regex lexishift::alloccount benchmark::benchmark)
