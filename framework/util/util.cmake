# Program utilities over POSIX: program directory, profile (INI) files, file versions,
# starting and ending processes, address checks.
target_sources(framework PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/module.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ini.cpp)
