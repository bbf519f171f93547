# Configuration dialog, connection test, installation and removal.
if(NOT EXISTS ${CMAKE_SOURCE_DIR}/provider/tapi_types.h)
  return()  # the TAPI types are not there yet
endif()
set(zk2_ui_sources provider_install.cpp)
zk2_platform_sources(zk2_ui_sources config_dialog)
list(TRANSFORM zk2_ui_sources PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
target_sources(zk2_config PRIVATE ${zk2_ui_sources})
