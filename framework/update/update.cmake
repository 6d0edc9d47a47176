# Auto update from the venue's file list and the update executor.
find_package(pugixml REQUIRED)
find_package(ZLIB REQUIRED)
target_sources(framework PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/file_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/auto_update.cpp
  ${CMAKE_CURRENT_LIST_DIR}/service.cpp)
target_link_libraries(framework PUBLIC pugixml::pugixml ZLIB::ZLIB)
