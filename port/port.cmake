# Serial port and connection, the device-loss rule and the thread primitive.
set(ZK2_PORT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/serial_connection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/serial_port.cpp
  ${CMAKE_CURRENT_LIST_DIR}/device_loss.cpp
  ${CMAKE_CURRENT_LIST_DIR}/port_loss.cpp
  ${CMAKE_CURRENT_LIST_DIR}/link_thread.cpp)
zk2_platform_sources(ZK2_PORT_SOURCES ${CMAKE_CURRENT_LIST_DIR}/serial_port
  ${CMAKE_CURRENT_LIST_DIR}/serial_port_problem ${CMAKE_CURRENT_LIST_DIR}/port_loss
  ${CMAKE_CURRENT_LIST_DIR}/link_thread)
if(NOT WIN32)
  list(APPEND ZK2_PORT_SOURCES ${CMAKE_CURRENT_LIST_DIR}/serial_port_termios.cpp)
endif()
target_sources(zk2_port PRIVATE ${ZK2_PORT_SOURCES})
if(NOT WIN32)
  find_package(Threads REQUIRED)
  target_link_libraries(zk2_port PUBLIC Threads::Threads)
endif()
