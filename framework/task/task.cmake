# The timing-task scheduler.
target_sources(framework PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/scheduler.cpp)
