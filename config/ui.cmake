# Configuration dialog, connection test, installation and removal: part of
# zk2_config. The connection test uses the serial port of zk2_link.
set(zk2_ui_sources
  config_dialog_commands.cpp
  config_dialog_lists.cpp
  config_dialog_model.cpp
  config_dialog_store.cpp
  config_dialog_texts.cpp
  connection_test.cpp
  provider_install.cpp
  provider_install_list.cpp)
zk2_platform_sources(zk2_ui_sources config_dialog provider_install)
list(TRANSFORM zk2_ui_sources PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
target_sources(zk2_config PRIVATE ${zk2_ui_sources})
target_link_libraries(zk2_config PUBLIC zk2_link)
if(WIN32)
  target_link_libraries(zk2_config PUBLIC user32 gdi32)
endif()
