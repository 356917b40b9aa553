# The tests of a Windows build run under wine on the build machine, outside the chroot that built them:
# ctest starts every test program through wine-run in the build folder, which puts the folders of the
# DLLs they need (the compiler's runtime, Qt) on wine's path, seen from outside the chroot, and hands
# the QT_* variables of a test's environment to the program (wine passes none of them on itself).
# A test added with add_test() anywhere in the tree needs nothing more.
set(PELORIN_WINE_ROOT "" CACHE PATH
    "where this build's file system root lies outside it (the chroot's folder); empty: the same root")
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)

# Writes wine-run once the whole tree is configured, when Qt's place is known.
function(pelorin_write_wine_run)
  set(_dirs)
  foreach(_dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${_dll}
                    OUTPUT_VARIABLE _found OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${_found}")
      message(FATAL_ERROR "the compiler's runtime ${_dll} was not found")
    endif()
    get_filename_component(_found "${_found}" DIRECTORY)
    get_filename_component(_found "${_found}" REALPATH)
    list(APPEND _dirs "${_found}")
  endforeach()
  if(Qt6_DIR)
    # <prefix>/lib/cmake/Qt6: Qt's DLLs are in <prefix>/bin, and Qt finds its plugins and QML modules
    # from there.
    get_filename_component(_qt_prefix "${Qt6_DIR}/../../.." ABSOLUTE)
    list(PREPEND _dirs "${_qt_prefix}/bin")
  endif()
  list(REMOVE_DUPLICATES _dirs)
  list(TRANSFORM _dirs PREPEND "Z:${PELORIN_WINE_ROOT}")
  list(JOIN _dirs ";" _winepath)
  string(REPLACE "/" "\\" _winepath "${_winepath}")
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/wine-run CONTENT [=[#!/bin/sh
# Written by cmake/wine.cmake: runs one Windows program of this build under wine.
export WINEPATH='@_winepath@'"${WINEPATH:+;$WINEPATH}"
for v in $(env | sed -n 's/^\(QT_[A-Za-z0-9_]*\)=.*/\1/p'); do
  eval "export WINE$v=\"\$$v\""
done
exec wine "$@"
]=] @ONLY)
  file(CHMOD ${CMAKE_BINARY_DIR}/wine-run PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
       GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL pelorin_write_wine_run)
