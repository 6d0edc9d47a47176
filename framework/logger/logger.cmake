target_sources(framework PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/logger.cpp
  ${CMAKE_CURRENT_LIST_DIR}/masked_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/utf8_text.cpp)
