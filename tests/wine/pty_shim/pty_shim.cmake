# The Wine test fixtures of this folder, built for the host (they run on
# Linux next to Wine, also in the Windows build): the LD_PRELOAD modem-line
# shim and the echoing pty telephone. Include from any tests CMakeLists.txt;
# the targets are made once.
#   zk2_pty_shim   -> ZK2_PTY_SHIM   (the shim for LD_PRELOAD)
#   zk2_pty_echo   -> ZK2_PTY_ECHO   (path of zk2_pty_echo)
#   ZK2_WITH_PTY_COM: the script that maps a COM port and runs a command.
#
# The shim is built for 64-bit and for 32-bit Wine (with its 32-bit part a
# prefix runs both kinds of program), each in the folder the dynamic loader
# names by $LIB: ZK2_PTY_SHIM holds the literal "$LIB", so one LD_PRELOAD
# entry serves both kinds of process. ZK2_PTY_SHIM64 is the 64-bit one's
# real path.
set(_zk2_pty_dir ${CMAKE_CURRENT_LIST_DIR})
set(_zk2_pty_out ${CMAKE_BINARY_DIR}/tests/wine/pty_shim)
set(ZK2_PTY_SHIM "${_zk2_pty_out}/$LIB/libzk2_pty_shim.so")
set(ZK2_PTY_SHIM64 ${_zk2_pty_out}/lib/x86_64-linux-gnu/libzk2_pty_shim.so)
set(ZK2_PTY_SHIM32 ${_zk2_pty_out}/lib/i386-linux-gnu/libzk2_pty_shim.so)
set(ZK2_PTY_ECHO ${_zk2_pty_out}/zk2_pty_echo)
set(ZK2_WITH_PTY_COM ${_zk2_pty_dir}/with-pty-com.sh)
if(NOT TARGET zk2_pty_shim)
  if(WIN32)
    # The toolchain's compiler targets Windows; the fixtures need the host's.
    find_program(ZK2_HOST_CC NAMES cc gcc clang REQUIRED NO_CMAKE_FIND_ROOT_PATH)
  else()
    set(ZK2_HOST_CC ${CMAKE_C_COMPILER})
  endif()
  # The 32-bit shim needs the 32-bit C library (scripts/install-deps.sh).
  execute_process(COMMAND ${ZK2_HOST_CC} -m32 -shared -fPIC -o ${CMAKE_BINARY_DIR}/m32-probe.so
                          ${_zk2_pty_dir}/pty_shim.c -ldl
                  RESULT_VARIABLE probe OUTPUT_QUIET ERROR_QUIET)
  file(REMOVE ${CMAKE_BINARY_DIR}/m32-probe.so)
  set(ZK2_HOST_CC_M32 OFF)
  if(probe EQUAL 0)
    set(ZK2_HOST_CC_M32 ON)
  else()
    message(STATUS "No 32-bit host C library: the pty shim is built for 64-bit Wine only (scripts/install-deps.sh)")
  endif()
  set(shims ${ZK2_PTY_SHIM64})
  set(commands
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_zk2_pty_out}/lib/x86_64-linux-gnu
    COMMAND ${ZK2_HOST_CC} -shared -fPIC -O2 -Wall -Wextra -Werror
            -o ${ZK2_PTY_SHIM64} ${_zk2_pty_dir}/pty_shim.c -ldl)
  if(ZK2_HOST_CC_M32)
    list(APPEND shims ${ZK2_PTY_SHIM32})
    list(APPEND commands
      COMMAND ${CMAKE_COMMAND} -E make_directory ${_zk2_pty_out}/lib/i386-linux-gnu
      COMMAND ${ZK2_HOST_CC} -m32 -shared -fPIC -O2 -Wall -Wextra -Werror
              -o ${ZK2_PTY_SHIM32} ${_zk2_pty_dir}/pty_shim.c -ldl)
  endif()
  add_custom_command(OUTPUT ${shims} ${commands}
    DEPENDS ${_zk2_pty_dir}/pty_shim.c VERBATIM)
  add_custom_command(OUTPUT ${ZK2_PTY_ECHO}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_zk2_pty_out}
    COMMAND ${ZK2_HOST_CC} -O2 -Wall -Wextra -Werror
            -o ${ZK2_PTY_ECHO} ${_zk2_pty_dir}/pty_echo.c
    DEPENDS ${_zk2_pty_dir}/pty_echo.c VERBATIM)
  add_custom_target(zk2_pty_shim ALL DEPENDS ${shims})
  add_custom_target(zk2_pty_echo ALL DEPENDS ${ZK2_PTY_ECHO})
endif()
