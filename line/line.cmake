# The line device: the facade TAPI's calls reach, its state (calls, requests),
# open and close, event dispatch, call control, queries and settings, and the
# device-specific line.
target_sources(zk2_line PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/tsp_line.cpp
  ${CMAKE_CURRENT_LIST_DIR}/line_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/line_requests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/line_call_registry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/line_open_close.cpp
  ${CMAKE_CURRENT_LIST_DIR}/line_outbox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/delivery_gate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/line_event_dispatch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/line_call_control.cpp
  ${CMAKE_CURRENT_LIST_DIR}/line_queries.cpp
  ${CMAKE_CURRENT_LIST_DIR}/call_checks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/at_phone_line.cpp)
target_link_libraries(zk2_line PUBLIC zk2_tapi)
