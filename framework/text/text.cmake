target_sources(framework PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/text.cpp)
