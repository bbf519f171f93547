# Cross-compiling ZervalisK2.tsp for 64-bit Windows with mingw-w64.
set(ZK2_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
