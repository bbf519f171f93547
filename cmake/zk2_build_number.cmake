# The build number, the third field of every version this project gives out
# (1.1.<build>.0): the number of commits of the checkout the build comes
# from, so that two commits give two file versions; 0 outside a checkout (a
# source archive) or without git.
#
# include(cmake/zk2_build_number.cmake)
# zk2_build_number(<out-var> <source dir>)
#
# As a script, for a test: cmake -DSOURCE_DIR=<dir> -P zk2_build_number.cmake
# prints the number.

function(zk2_build_number out source_dir)
  set(number 0)
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-list --count HEAD
                    WORKING_DIRECTORY ${source_dir}
                    RESULT_VARIABLE result OUTPUT_VARIABLE count ERROR_QUIET
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    # Only the checkout of this folder counts, not one that holds it.
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --show-toplevel
                    WORKING_DIRECTORY ${source_dir}
                    RESULT_VARIABLE top_result OUTPUT_VARIABLE top ERROR_QUIET
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    get_filename_component(top "${top}" REALPATH)
    get_filename_component(source_real "${source_dir}" REALPATH)
    if(result EQUAL 0 AND top_result EQUAL 0 AND top STREQUAL source_real
       AND count MATCHES "^[0-9]+$")
      set(number ${count})
    endif()
  endif()
  # A version field holds 16 bits.
  if(number GREATER 65535)
    message(WARNING "build number ${number} is more than a version field holds; 65535 is used")
    set(number 65535)
  endif()
  set(${out} ${number} PARENT_SCOPE)
endfunction()

# The files that change with every commit of the checkout, for CMake to
# configure again when one of them does (so the number follows the commits).
function(zk2_build_number_depends source_dir)
  find_package(Git QUIET)
  if(NOT GIT_FOUND)
    return()
  endif()
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --absolute-git-dir
                  WORKING_DIRECTORY ${source_dir}
                  RESULT_VARIABLE result OUTPUT_VARIABLE git_dir ERROR_QUIET
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(result EQUAL 0 AND EXISTS ${git_dir}/logs/HEAD)
    set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                 ${git_dir}/logs/HEAD)
  elseif(result EQUAL 0 AND EXISTS ${git_dir}/HEAD)
    set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                 ${git_dir}/HEAD)
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED SOURCE_DIR)
  zk2_build_number(number ${SOURCE_DIR})
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo ${number})
endif()
