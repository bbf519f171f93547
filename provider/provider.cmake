# zk2_provider: the provider object, the device-specific provider and the
# module-wide state. The library's entry point and exports live only in the
# shared library below, so that programs linking zk2_provider get no provider
# created behind their back.
target_sources(zk2_provider PRIVATE
  line_handle_map.cpp
  call_handle_map.cpp
  tsp_provider.cpp
  at_phone_provider.cpp
  line_builder.cpp
  live_config.cpp
  provider_module.cpp)
if(WIN32)
  target_sources(zk2_provider PRIVATE module_path_win32.cpp)
else()
  target_sources(zk2_provider PRIVATE module_path_posix.cpp)
  target_link_libraries(zk2_provider PRIVATE ${CMAKE_DL_LIBS})
endif()

# The product: ZervalisK2.tsp (Windows) or libZervalisK2.so (Linux), exporting
# exactly the names in ZervalisK2.def / ZervalisK2.map.
if(WIN32)
  # On x86 the objects name each __stdcall export NAME@<bytes>; ZervalisK2_x86.def
  # maps them to the plain names, and with the linker's automatic fixup off a
  # name missing from the map fails the link instead of being guessed.
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    add_library(ZervalisK2 SHARED exports.cpp dllmain_win32.cpp ZervalisK2_x86.def)
    target_link_options(ZervalisK2 PRIVATE -Wl,--disable-stdcall-fixup)
  else()
    add_library(ZervalisK2 SHARED exports.cpp dllmain_win32.cpp ZervalisK2.def)
  endif()
  set_target_properties(ZervalisK2 PROPERTIES PREFIX "" SUFFIX ".tsp" OUTPUT_NAME ZervalisK2)
  # The DLL to ship carries no debug information (most of it is the static
  # runtime's); it stays beside it in the build tree as ZervalisK2.tsp.debug,
  # which a debugger finds through the DLL's .gnu_debuglink.
  if(CMAKE_BUILD_TYPE STREQUAL "Release" AND CMAKE_OBJCOPY AND CMAKE_STRIP)
    add_custom_command(TARGET ZervalisK2 POST_BUILD
      COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:ZervalisK2> $<TARGET_FILE:ZervalisK2>.debug
      COMMAND ${CMAKE_STRIP} --strip-debug --strip-unneeded $<TARGET_FILE:ZervalisK2>
      COMMAND ${CMAKE_OBJCOPY} --add-gnu-debuglink=$<TARGET_FILE:ZervalisK2>.debug $<TARGET_FILE:ZervalisK2>
      COMMENT "Stripping ZervalisK2.tsp; its debug information goes to ZervalisK2.tsp.debug"
      VERBATIM)
  endif()
  # The string table and dialog 101 (resources/ builds them as zk2_resources).
  if(EXISTS ${CMAKE_SOURCE_DIR}/resources/ZervalisK2.rc)
    target_link_libraries(ZervalisK2 PRIVATE zk2_resources)
  endif()
else()
  add_library(ZervalisK2 SHARED exports.cpp module_posix.cpp)
  set_target_properties(ZervalisK2 PROPERTIES OUTPUT_NAME ZervalisK2
    C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/ZervalisK2.map)
  target_link_options(ZervalisK2 PRIVATE -Wl,--version-script=${CMAKE_CURRENT_SOURCE_DIR}/ZervalisK2.map
    -Wl,--no-undefined)
  target_link_libraries(ZervalisK2 PRIVATE ${CMAKE_DL_LIBS} Threads::Threads)
endif()
target_link_libraries(ZervalisK2 PRIVATE zk2_provider)
