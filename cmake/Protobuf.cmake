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
endfunction()
