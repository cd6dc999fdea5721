# The installed layout. A program finds its help file, dictionary and menu
# beside its own path, so the programs and those files share one folder,
# <prefix>/lib/dovrant; <prefix>/bin holds a link to each program, through
# which it runs from PATH (the link is followed to the folder of the real
# file). Everything is installed relative to the prefix given at install
# time (cmake --install BUILD --prefix DIR) and below DESTDIR when set.
include(GNUInstallDirs)
set(DOVRANT_INSTALL_DIR "lib/dovrant" CACHE STRING
    "Folder, below the install prefix, that holds the programs and their files")

# The target `programs` builds what is installed, without the tests.
add_custom_target(programs)

# dovrant_install_programs(<target>...): the programs into
# DOVRANT_INSTALL_DIR, and a relative link to each in the bin folder; they
# join the target `programs`.
function(dovrant_install_programs)
  add_dependencies(programs ${ARGN})
  install(TARGETS ${ARGN} RUNTIME DESTINATION ${DOVRANT_INSTALL_DIR} COMPONENT programs)
  foreach(name IN LISTS ARGN)
    string(CONFIGURE [[
      set(_dovrant_dir "@DOVRANT_INSTALL_DIR@")
      set(_dovrant_bin "@CMAKE_INSTALL_BINDIR@")
      cmake_path(ABSOLUTE_PATH _dovrant_dir BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}")
      cmake_path(ABSOLUTE_PATH _dovrant_bin BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}")
      file(RELATIVE_PATH _dovrant_target "${_dovrant_bin}" "${_dovrant_dir}/@name@")
      set(_dovrant_link "$ENV{DESTDIR}${_dovrant_bin}/@name@")
      message(STATUS "Installing: ${_dovrant_link} -> ${_dovrant_target}")
      file(MAKE_DIRECTORY "$ENV{DESTDIR}${_dovrant_bin}")
      file(CREATE_LINK "${_dovrant_target}" "${_dovrant_link}" SYMBOLIC)
      list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${_dovrant_link}")
    ]] code @ONLY)
    install(CODE "${code}" COMPONENT programs)
  endforeach()
endfunction()

# dovrant_install_files(<file>...): files that the programs read, beside
# them; an install replaces them.
function(dovrant_install_files)
  install(FILES ${ARGN} DESTINATION ${DOVRANT_INSTALL_DIR} COMPONENT programs)
endfunction()

# dovrant_install_site_file(<file>): a file that the site edits (the menu),
# in a component of its own ("site"). It is installed beside the programs
# only where none is there yet: an install over an earlier one keeps the
# site's copy.
function(dovrant_install_site_file file)
  get_filename_component(name "${file}" NAME)
  string(CONFIGURE [[
    set(_dovrant_dir "@DOVRANT_INSTALL_DIR@")
    cmake_path(ABSOLUTE_PATH _dovrant_dir BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}")
    if(EXISTS "$ENV{DESTDIR}${_dovrant_dir}/@name@" OR IS_SYMLINK "$ENV{DESTDIR}${_dovrant_dir}/@name@")
      message(STATUS "Keeping the site's own: $ENV{DESTDIR}${_dovrant_dir}/@name@")
    else()
      file(INSTALL DESTINATION "${_dovrant_dir}" TYPE FILE FILES "@file@")
    endif()
  ]] code @ONLY)
  install(CODE "${code}" COMPONENT site)
endfunction()
