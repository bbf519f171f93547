# Serial port and connection: part of zk2_link.
set(ZK2_SERIAL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/serial_connection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/serial_port.cpp
  ${CMAKE_CURRENT_LIST_DIR}/device_loss.cpp)
zk2_platform_sources(ZK2_SERIAL_SOURCES ${CMAKE_CURRENT_LIST_DIR}/serial_port
  ${CMAKE_CURRENT_LIST_DIR}/serial_port_problem)
if(NOT WIN32)
  list(APPEND ZK2_SERIAL_SOURCES ${CMAKE_CURRENT_LIST_DIR}/serial_port_termios.cpp)
endif()
target_sources(zk2_link PRIVATE ${ZK2_SERIAL_SOURCES})
if(NOT WIN32)
  find_package(Threads REQUIRED)
  target_link_libraries(zk2_link PUBLIC Threads::Threads)
endif()
