# What both Windows toolchain files share; they set ZK2_MINGW_TRIPLE and
# CMAKE_SYSTEM_PROCESSOR, then include this file.
# The -posix compilers are required: the -win32 ones lack std::thread/std::mutex.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${ZK2_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZK2_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZK2_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${ZK2_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Statically linked, so the DLL and the test programs import only system DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
