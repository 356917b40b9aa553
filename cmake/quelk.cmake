# quelk_library(NAME DEPS ...): a static library from NAME/src/**.cpp with NAME/include public.
function(quelk_library name)
  cmake_parse_arguments(Q "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  if(NOT _src)
    # A layer whose sources have not come yet still links.
    set(_src ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${_src} "")
  endif()
  add_library(${name} STATIC ${_src})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                     PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${Q_DEPS} PRIVATE ${Q_PRIVATE_DEPS})
endfunction()

# Test code is built with light optimisation: most of its build time is spent optimising test
# bodies that run once, while the code under test keeps the build's own optimisation.
function(quelk_test_code target)
  if(NOT MSVC)
    target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O1>)
  endif()
endfunction()

# quelk_tests(SUITE DEPS ... [DIR dir] [ENV k=v ...]): one test program from DIR/*.cpp (default tests/),
# registered as one ctest test named SUITE, so every suite prints one summary line.
# Under the cross build, ctest runs it through wine (CMAKE_CROSSCOMPILING_EMULATOR).
function(quelk_tests suite)
  cmake_parse_arguments(Q "" "DIR" "DEPS;ENV;LABELS" ${ARGN})
  if(NOT PELORIN_TESTS)
    return()
  endif()
  if(NOT Q_DIR)
    set(Q_DIR tests)
  endif()
  file(GLOB_RECURSE _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${Q_DIR}/*.cpp)
  if(NOT _src)
    return()
  endif()
  add_executable(${suite}_tests ${_src})
  quelk_test_code(${suite}_tests)
  target_link_libraries(${suite}_tests PRIVATE ${Q_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${suite}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/${Q_DIR})
  target_compile_definitions(${suite}_tests PRIVATE
    QUELK_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/${Q_DIR}/data")
  add_test(NAME ${suite} COMMAND ${suite}_tests --gtest_brief=1)
  if(Q_ENV)
    set_tests_properties(${suite} PROPERTIES ENVIRONMENT "${Q_ENV}")
  endif()
  if(Q_LABELS)
    set_tests_properties(${suite} PROPERTIES LABELS "${Q_LABELS}")
  endif()
endfunction()
