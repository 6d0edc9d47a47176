# Program utilities over POSIX: program directory, profile (INI) files, whole-file reads, work
# beneath folders held open, length-prefixed record files, file versions, checked loading of
# modules, starting and ending processes, address checks.
target_sources(framework PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/module.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ini.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_io.cpp
  ${CMAKE_CURRENT_LIST_DIR}/held_folder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/record_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/version.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shared_object.cpp
  ${CMAKE_CURRENT_LIST_DIR}/process.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ipv4.cpp)
target_link_libraries(framework PRIVATE ${CMAKE_DL_LIBS})

# The build's version is stamped into every executable that links the framework (an ELF
# note that get_file_version reads back from the file).
configure_file(${CMAKE_CURRENT_LIST_DIR}/version_stamp.cpp.in
               ${CMAKE_BINARY_DIR}/generated/framework/version_stamp.cpp @ONLY)
target_sources(framework INTERFACE ${CMAKE_BINARY_DIR}/generated/framework/version_stamp.cpp)
