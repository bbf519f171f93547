# The telephone link: command set, message parser, line assembly and events.
target_sources(zk2_link PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/tsp_device.cpp
  ${CMAKE_CURRENT_LIST_DIR}/at_phone_device.cpp
  ${CMAKE_CURRENT_LIST_DIR}/awaited_answers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/line_reporter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/link_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/link_lifecycle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/message_parser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/phone_texts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/message_fields.cpp
  ${CMAKE_CURRENT_LIST_DIR}/message_tables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/command_set.cpp
  ${CMAKE_CURRENT_LIST_DIR}/command_queue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/message_inbox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/conference_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/conference_messages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/line_assembler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reference_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reported_calls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/link_executor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/manual_executor.cpp
)
