# Configuration store: registry access, line settings, string resources and
# the trace log. On Linux the registry, the COM ports and drive C: live in
# the prefix directory (os_prefix.h).
set(zk2_store_sources registry.cpp line_settings.cpp config_key.cpp trace_log.cpp com_port_name.cpp
  text_encoding.cpp diagnostics.cpp)
zk2_platform_sources(zk2_store_sources registry string_resources trace_log diagnostics config_watch)
if(NOT WIN32)
  list(APPEND zk2_store_sources os_prefix_posix.cpp registry_file.cpp)
endif()
list(TRANSFORM zk2_store_sources PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
target_sources(zk2_config PRIVATE ${zk2_store_sources})
if(WIN32)
  target_link_libraries(zk2_config PUBLIC advapi32)
endif()
