# project_header_check(NAME <name> DIR <folder> LIBS <targets...> [EXCLUDE <regex>])
#
# Compiles every header below DIR on its own (twice in one translation unit,
# so a missing include guard shows too) with the usage requirements of LIBS.
# The translation units are generated into the build tree and built with
# everything else.
function(project_header_check)
  cmake_parse_arguments(H "" "NAME;DIR;EXCLUDE" "LIBS" ${ARGN})
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${H_DIR} ${H_DIR}/*.h)
  if(H_EXCLUDE)
    list(FILTER headers EXCLUDE REGEX "${H_EXCLUDE}")
  endif()
  set(units)
  foreach(header IN LISTS headers)
    string(MAKE_C_IDENTIFIER "${header}" id)
    set(unit ${PROJECT_BINARY_DIR}/header_check/${H_NAME}/${id}.cpp)
    file(CONFIGURE OUTPUT ${unit} CONTENT "#include \"${header}\"\n#include \"${header}\"\n")
    if(header MATCHES "(^|/)neon/")
      set_source_files_properties(${unit} PROPERTIES COMPILE_OPTIONS "-mfpu=neon")
    endif()
    list(APPEND units ${unit})
  endforeach()
  if(NOT units)
    return()
  endif()
  add_library(header_check_${H_NAME} OBJECT ${units})
  target_include_directories(header_check_${H_NAME} PRIVATE ${H_DIR})
  target_link_libraries(header_check_${H_NAME} PRIVATE ${H_LIBS})
endfunction()
