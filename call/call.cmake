# Calls, addresses, call parameters and the call-state rules.
target_sources(zk2_call PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/handle_source.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tsp_call.cpp
  ${CMAKE_CURRENT_LIST_DIR}/at_phone_call.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tsp_address.cpp
  ${CMAKE_CURRENT_LIST_DIR}/at_phone_address.cpp
  ${CMAKE_CURRENT_LIST_DIR}/call_params.cpp
  ${CMAKE_CURRENT_LIST_DIR}/call_state_rules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/call_feature_rules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/line_call_census.cpp)
