# tovik_add_schemas(<name> TREE <tree> PROTOS <file.proto>... [DEPENDS <schema-lib>...])
#
# Fills the endpoint settings into each schema (configure_file, @VAR@ only), stages the
# result under <build>/proto/<tree>/ and runs protoc there. Two targets come out:
#   <name>          OBJECT library with the generated code. Programs and test binaries
#                   link it directly, so every schema they carry registers itself at start-up
#                   even when no code names one of its classes.
#   <name>_headers  INTERFACE library with the include path, protobuf and the generation
#                   step. Libraries that only need the declarations link this one.
# A schema that imports another names the other's library in DEPENDS; its tree is searched
# after its own, so the earlier revision of a schema can live in a tree of its own and
# still import the shared files.
find_package(Protobuf REQUIRED)

function(tovik_add_schemas name)
  cmake_parse_arguments(ARG "" "TREE" "PROTOS;DEPENDS" ${ARGN})
  set(stage_dir "${CMAKE_BINARY_DIR}/proto/${ARG_TREE}")
  file(MAKE_DIRECTORY "${stage_dir}")

  set(import_args "-I${stage_dir}")
  set(dep_stage_files)
  foreach(dep IN LISTS ARG_DEPENDS)
    get_target_property(dep_dir ${dep}_headers TOVIK_STAGE_DIR)
    get_target_property(dep_files ${dep}_headers TOVIK_STAGED_PROTOS)
    if(NOT dep_dir IN_LIST import_args)
      list(APPEND import_args "-I${dep_dir}")
    endif()
    list(APPEND dep_stage_files ${dep_files})
  endforeach()

  set(sources)
  set(headers)
  set(staged)
  foreach(proto IN LISTS ARG_PROTOS)
    get_filename_component(base "${proto}" NAME_WE)
    get_filename_component(fname "${proto}" NAME)
    set(staged_proto "${stage_dir}/${fname}")
    configure_file("${proto}" "${staged_proto}" @ONLY)
    list(APPEND staged "${staged_proto}")
    add_custom_command(
      OUTPUT "${stage_dir}/${base}.pb.cc" "${stage_dir}/${base}.pb.h"
      COMMAND protobuf::protoc ${import_args} --cpp_out=${stage_dir} "${staged_proto}"
      DEPENDS "${staged_proto}" ${dep_stage_files} protobuf::protoc
      COMMENT "protoc ${ARG_TREE}/${fname}"
      VERBATIM)
    list(APPEND sources "${stage_dir}/${base}.pb.cc")
    list(APPEND headers "${stage_dir}/${base}.pb.h")
  endforeach()

  add_custom_target(${name}_generate DEPENDS ${sources} ${headers})

  add_library(${name}_headers INTERFACE)
  target_include_directories(${name}_headers SYSTEM INTERFACE "${stage_dir}")
  target_link_libraries(${name}_headers INTERFACE protobuf::libprotobuf)
  add_dependencies(${name}_headers ${name}_generate)
  set_target_properties(${name}_headers PROPERTIES
    TOVIK_STAGE_DIR "${stage_dir}" TOVIK_STAGED_PROTOS "${staged}")
  foreach(dep IN LISTS ARG_DEPENDS)
    target_link_libraries(${name}_headers INTERFACE ${dep}_headers)
  endforeach()

  add_library(${name} OBJECT ${sources})
  target_link_libraries(${name} PUBLIC ${name}_headers)
  # Generated code is built as release code: its debug checks (UTF-8 tests of string fields,
  # required-field asserts) are not what the schemas promise.
  target_compile_definitions(${name} PRIVATE NDEBUG)
  target_compile_options(${name} PRIVATE -w)
  # The sanitizer build checks our code; generated code is left as the generator wrote it,
  # like the protobuf runtime it calls (instrumenting it took a quarter of that build).
  if(TOVIK_SANITIZE)
    target_compile_options(${name} PRIVATE -fno-sanitize=all)
  endif()
endfunction()

# tovik_add_assembled_schema(<name> TREE <tree> FILE <file.proto> FRAGMENTS <dir>
#                            [DEPENDS <schema-lib>...])
#
# One schema file written as ordered fragments in <dir>: header.proto.part (syntax, imports,
# package) first, then every NNN_<topic>.proto.part in the order of NNN, the position in the
# file (counted from 0) of the fragment's first message. Adding messages to the file means
# adding a fragment. The fragments are joined, unchanged and in that order, into
# <build>/proto-src/<tree>/<file.proto>; a fragment that changes, appears or goes away makes the
# build configure again and join anew. The joined file is then built like any other schema
# (tovik_add_schemas, same two targets, registered under the bare name <file.proto>).
function(tovik_add_assembled_schema name)
  cmake_parse_arguments(ARG "" "TREE;FILE;FRAGMENTS" "DEPENDS" ${ARGN})
  get_filename_component(dir "${ARG_FRAGMENTS}" ABSOLUTE)
  set(header "${dir}/header.proto.part")
  if(NOT EXISTS "${header}")
    message(FATAL_ERROR "${ARG_FILE}: no header fragment ${header}")
  endif()

  file(GLOB entries CONFIGURE_DEPENDS LIST_DIRECTORIES false "${dir}/*")
  set(fragments)
  foreach(entry IN LISTS entries)
    get_filename_component(fname "${entry}" NAME)
    if(fname STREQUAL "header.proto.part")
      continue()
    elseif(fname MATCHES "^[0-9][0-9][0-9]_[A-Za-z0-9_]+\\.proto\\.part$")
      list(APPEND fragments "${entry}")
    else()
      message(FATAL_ERROR "${entry}: the fragments of ${ARG_FILE} are named header.proto.part "
                          "or NNN_<topic>.proto.part (NNN: position of the first message)")
    endif()
  endforeach()
  list(SORT fragments)

  set(previous "")
  foreach(part IN LISTS fragments)
    get_filename_component(fname "${part}" NAME)
    string(SUBSTRING "${fname}" 0 3 position)
    if(position STREQUAL previous)
      message(FATAL_ERROR "${ARG_FILE}: two fragments start at position ${position}")
    endif()
    set(previous "${position}")
  endforeach()

  set(text)
  foreach(part IN LISTS header fragments)
    file(READ "${part}" content)
    string(APPEND text "${content}")
    if(NOT content MATCHES "\n$")
      string(APPEND text "\n")
    endif()
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${header}" ${fragments})

  # Written only when the text changes, so that configuring again rebuilds nothing.
  set(joined "${CMAKE_BINARY_DIR}/proto-src/${ARG_TREE}/${ARG_FILE}")
  set(old)
  if(EXISTS "${joined}")
    file(READ "${joined}" old)
  endif()
  if(NOT old STREQUAL text)
    file(WRITE "${joined}" "${text}")
  endif()

  tovik_add_schemas(${name} TREE ${ARG_TREE} PROTOS "${joined}" DEPENDS ${ARG_DEPENDS})
endfunction()
