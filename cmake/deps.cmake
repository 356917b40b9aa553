# nlohmann/json is header-only. For the Windows cross build the system include folder must not be on
# the include path, so a folder holding only a link to the nlohmann headers stands in for it.
if(CMAKE_CROSSCOMPILING)
  set(_nl_root "${CMAKE_BINARY_DIR}/nlohmann-include")
  if(NOT EXISTS "${_nl_root}/nlohmann")
    file(MAKE_DIRECTORY "${_nl_root}")
    file(CREATE_LINK /usr/include/nlohmann "${_nl_root}/nlohmann" SYMBOLIC)
  endif()
  add_library(nlohmann_json INTERFACE)
  target_include_directories(nlohmann_json SYSTEM INTERFACE "${_nl_root}")
  add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)
else()
  find_package(nlohmann_json 3.11 REQUIRED)
endif()

if(PELORIN_TESTS)
  if(CMAKE_CROSSCOMPILING)
    # Debian ships GoogleTest as sources; build them with the cross compiler.
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    # GoogleTest's own build already names its targets GTest::gtest, GTest::gmock, ...
  else()
    find_package(GTest REQUIRED)
  endif()
endif()
