# Configuration dialog, connection test, installation and removal.
set(zk2_ui_sources
  config_dialog_commands.cpp
  config_dialog_lists.cpp
  config_dialog_model.cpp
  config_dialog_store.cpp
  config_dialog_texts.cpp
  connection_test.cpp
  provider_install.cpp
  provider_install_list.cpp)
zk2_platform_sources(zk2_ui_sources config_dialog provider_install present_ports)
list(TRANSFORM zk2_ui_sources PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
target_sources(zk2_ui PRIVATE ${zk2_ui_sources})
target_link_libraries(zk2_ui PUBLIC zk2_provider_list)

# Reading TAPI's provider list: portable, shared with the installer's
# registration program (which must not pull in the rest of the provider).
add_library(zk2_provider_list STATIC ${CMAKE_CURRENT_LIST_DIR}/provider_list.cpp)
if(WIN32)
  target_link_libraries(zk2_ui PUBLIC user32 gdi32)
endif()
