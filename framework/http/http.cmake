# The HTTP client over libcurl: one request per client, the whole body or an http_error_t.
find_package(CURL REQUIRED)
target_sources(framework PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/body_buffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/client.cpp
  ${CMAKE_CURRENT_LIST_DIR}/curl_library.cpp
  ${CMAKE_CURRENT_LIST_DIR}/error_text.cpp)
# libcurl is loaded on the first request (curl_library.h): its headers only, no link.
target_include_directories(framework PRIVATE $<TARGET_PROPERTY:CURL::libcurl,INTERFACE_INCLUDE_DIRECTORIES>)
target_link_libraries(framework PRIVATE ${CMAKE_DL_LIBS})
