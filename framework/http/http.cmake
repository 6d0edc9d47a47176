# The HTTP client over libcurl: one request per client, the whole body or an http_error_t.
find_package(CURL REQUIRED)
target_sources(framework PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/client.cpp
  ${CMAKE_CURRENT_LIST_DIR}/error_text.cpp)
target_link_libraries(framework PUBLIC CURL::libcurl)
