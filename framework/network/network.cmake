# The messaging core: TCP session, message frame and connector, handler registry, network log sink.
find_package(ZLIB REQUIRED)
target_sources(framework PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/dispatcher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/connector.cpp
  ${CMAKE_CURRENT_LIST_DIR}/log_connector.cpp)
target_link_libraries(framework PUBLIC ZLIB::ZLIB)
