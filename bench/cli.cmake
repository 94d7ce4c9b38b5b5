# The lexishift command: engine time of a preview over 100,000 names, and the
# file side (listing and checking a real folder) for comparison.
add_executable(bench_cli ${CMAKE_CURRENT_LIST_DIR}/CliBench.cpp)
target_link_libraries(bench_cli PRIVATE lexishift::cli lexishift::rename_pass benchmark::benchmark)
target_compile_definitions(bench_cli PRIVATE
  LEXISHIFT_EXAMPLE_RULES="${PROJECT_SOURCE_DIR}/examples/photos.rules")
