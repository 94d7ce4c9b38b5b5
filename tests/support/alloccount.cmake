# lexishift::alloccount: link it to count every operator new of a program
# (tests/support/AllocCounter.h). Used by tests and by benchmarks.
if(NOT TARGET lexishift_alloccount)
  add_library(lexishift_alloccount OBJECT ${CMAKE_CURRENT_LIST_DIR}/AllocCounter.cpp)
  add_library(lexishift::alloccount ALIAS lexishift_alloccount)
  lexishift_headers(lexishift_alloccount BASE ${CMAKE_CURRENT_LIST_DIR} PUBLIC AllocCounter.h)
endif()
