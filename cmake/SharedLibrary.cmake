# project_shared_library_exports(target)
#
# Links a deliverable shared library with the project's version script, which
# keeps the standard library's template instantiations out of its dynamic
# symbols. What the library exports is what its sources mark; the list of it
# is checked by platform.exports (tests/platform/exports/).
function(project_shared_library_exports target)
  set(map ${PROJECT_SOURCE_DIR}/cmake/shared-library.map)
  target_link_options(${target} PRIVATE -Wl,--version-script=${map})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
endfunction()
