# Web-API translation: protobuf messages to JSON and query strings, JSON replies back to
# messages, and the MD5 digest the web API takes in place of a password.
target_sources(framework PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/md5.cpp)
