# Small helpers shared by every subsystem's CMakeLists.txt.

# zk2_platform_sources(<out-var> <base> ...): appends <base>_<platform>.cpp
# for each base name (e.g. serial_port -> serial_port_posix.cpp).
function(zk2_platform_sources out)
  set(list ${${out}})
  foreach(base ${ARGN})
    list(APPEND list ${base}_${ZK2_PLATFORM}.cpp)
  endforeach()
  set(${out} ${list} PARENT_SCOPE)
endfunction()

# Native tests use GoogleTest/GoogleMock; they exist only in the native build,
# and a build tree without tests (ZK2_SKIP_DIRS=tests) does without it.
if(NOT WIN32)
  if(NOT "tests" IN_LIST ZK2_SKIP_DIRS)
    find_package(GTest REQUIRED)
  endif()
  find_package(Threads REQUIRED)
endif()

# True when the calling folder (for example "tests/tools") is listed in
# ZK2_SKIP_DIRS, so that its tests stay out of this build tree.
function(zk2_folder_skipped out)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(rel IN_LIST ZK2_SKIP_DIRS)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# zk2_gtest(<name> SOURCES ... LIBS ... [LABELS ...] [TIMEOUT s])
function(zk2_gtest name)
  zk2_folder_skipped(skipped)
  if(WIN32 OR skipped)
    return()
  endif()
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock_main Threads::Threads)
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

# zk2_wine_test(<name> [PREFIX <dir>] [BITS 32|64] [ENVIRONMENT <var=value>...]
#               COMMAND <exe-or-script> [args...]) registers a test of the
# Windows build that runs under Wine. The runner script gives it a private
# WINEPREFIX inside the build tree (PREFIX names another, one test at a time
# in each) and skips (exit 77) where wine is absent, or where a 32-bit
# program (BITS, by default the build's) meets a Wine without its 32-bit part.
function(zk2_wine_test name)
  zk2_folder_skipped(skipped)
  if(NOT WIN32 OR skipped)
    return()
  endif()
  cmake_parse_arguments(T "" "TIMEOUT;PREFIX;BITS" "COMMAND;ENVIRONMENT" ${ARGN})
  add_test(NAME ${name}
           COMMAND ${CMAKE_SOURCE_DIR}/scripts/wine-run.sh ${T_COMMAND})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  if(NOT T_PREFIX)
    set(T_PREFIX ${CMAKE_BINARY_DIR}/wineprefix)
  endif()
  # The runner needs to know a 32-bit build's programs: Wine without its
  # 32-bit part starts them, does nothing and reports success.
  if(NOT T_BITS)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
      set(T_BITS 32)
    else()
      set(T_BITS 64)
    endif()
  endif()
  get_filename_component(lock ${T_PREFIX} NAME)
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} SKIP_RETURN_CODE 77
    ENVIRONMENT "ZK2_WINE_PREFIX=${T_PREFIX};ZK2_WINE_BITS=${T_BITS};${T_ENVIRONMENT}"
    RESOURCE_LOCK ${lock} LABELS wine)
endfunction()
