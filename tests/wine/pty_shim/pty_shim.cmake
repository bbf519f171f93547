# The Wine test fixtures of this folder, built for the host (they run on
# Linux next to Wine, also in the Windows build): the LD_PRELOAD modem-line
# shim and the echoing pty telephone. Include from any tests CMakeLists.txt;
# the targets are made once.
#   zk2_pty_shim   -> ZK2_PTY_SHIM   (path of libzk2_pty_shim.so)
#   zk2_pty_echo   -> ZK2_PTY_ECHO   (path of zk2_pty_echo)
#   ZK2_WITH_PTY_COM: the script that maps a COM port and runs a command.
set(_zk2_pty_dir ${CMAKE_CURRENT_LIST_DIR})
set(_zk2_pty_out ${CMAKE_BINARY_DIR}/tests/wine/pty_shim)
set(ZK2_PTY_SHIM ${_zk2_pty_out}/libzk2_pty_shim.so)
set(ZK2_PTY_ECHO ${_zk2_pty_out}/zk2_pty_echo)
set(ZK2_WITH_PTY_COM ${_zk2_pty_dir}/with-pty-com.sh)
if(NOT TARGET zk2_pty_shim)
  if(WIN32)
    # The toolchain's compiler targets Windows; the fixtures need the host's.
    find_program(ZK2_HOST_CC NAMES cc gcc clang REQUIRED NO_CMAKE_FIND_ROOT_PATH)
  else()
    set(ZK2_HOST_CC ${CMAKE_C_COMPILER})
  endif()
  add_custom_command(OUTPUT ${ZK2_PTY_SHIM}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_zk2_pty_out}
    COMMAND ${ZK2_HOST_CC} -shared -fPIC -O2 -Wall -Wextra -Werror
            -o ${ZK2_PTY_SHIM} ${_zk2_pty_dir}/pty_shim.c -ldl
    DEPENDS ${_zk2_pty_dir}/pty_shim.c VERBATIM)
  add_custom_command(OUTPUT ${ZK2_PTY_ECHO}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_zk2_pty_out}
    COMMAND ${ZK2_HOST_CC} -O2 -Wall -Wextra -Werror
            -o ${ZK2_PTY_ECHO} ${_zk2_pty_dir}/pty_echo.c
    DEPENDS ${_zk2_pty_dir}/pty_echo.c VERBATIM)
  add_custom_target(zk2_pty_shim ALL DEPENDS ${ZK2_PTY_SHIM})
  add_custom_target(zk2_pty_echo ALL DEPENDS ${ZK2_PTY_ECHO})
endif()
