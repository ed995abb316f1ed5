# Debian packages, one per install component of cmake/install.cmake; scripts/package.sh makes
# them from a Release tree configured for /usr.
#   Runtime -> penlow-runtime   Development -> penlow-dev   Editor -> penlow
#   Server  -> penlow-devserver Tools       -> penlow-tools
# The maintainer scripts in packaging/debian register the automation classes and the ODBC driver
# (penlow-runtime) and make the devserver user (penlow-devserver); removal undoes them.
set(PENLOW_PACKAGE_MAINTAINER "Penlow developers <penlow@example.org>" CACHE STRING
    "The Maintainer field of the Debian packages")

set(_penlow_packages
  Runtime:penlow-runtime Development:penlow-dev Editor:penlow Server:penlow-devserver Tools:penlow-tools)

# Every package carries the copyright file and the changelog in its documentation folder.
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging
  COMMAND sh -c "gzip -9nc \"$1\" > \"$2\"" sh ${PROJECT_SOURCE_DIR}/packaging/changelog
          ${PROJECT_BINARY_DIR}/packaging/changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog VERBATIM)
add_custom_target(penlow_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
foreach(entry ${_penlow_packages})
  string(REPLACE ":" ";" entry "${entry}")
  list(GET entry 0 component)
  list(GET entry 1 package)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${package})
endforeach()

install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian/penlow-runtime
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides COMPONENT Runtime)

foreach(script postinst prerm)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/runtime/${script}.in
                 ${PROJECT_BINARY_DIR}/packaging/debian/runtime/${script} @ONLY)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME penlow)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the Penlow developers")
set(CPACK_PACKAGE_CONTACT "${PENLOW_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
# The pkg-config files are written by install code that must see the real prefix.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL Runtime Development Editor Server Tools)
set(CPACK_DEB_COMPONENT_INSTALL ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PENLOW_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SOURCE penlow)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Dependencies on system libraries come from dpkg-shlibdeps; it finds ours in the build tree,
# and each package names the runtime package itself.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
  ${PROJECT_BINARY_DIR}/rpc ${PROJECT_BINARY_DIR}/client ${PROJECT_BINARY_DIR}/platform/registry
  ${PROJECT_BINARY_DIR}/platform/automation ${PROJECT_BINARY_DIR}/objlib ${PROJECT_BINARY_DIR}/objlib/ui
  ${PROJECT_BINARY_DIR}/quen)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(_runtime "penlow-runtime (= ${PROJECT_VERSION})")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "adduser, odbcinst")
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "Penlow runtime libraries and automation servers
The RPC transport libzelrpc32, the call-level client library libovclnt32, the
registry store and the automation layer, the object library libtavrin and the
Quen class library libquenclodbc (automation servers, with their Qt windows),
and the Quen ODBC driver libquenodbc, with the tools regsvr and reg.
Installing registers the automation classes in the machine's registry store,
/var/lib/penlow/registry.db (writable by the group penlow), and the ODBC
driver Penlow Quen with unixODBC; removing the package unregisters them.")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
  ${PROJECT_BINARY_DIR}/packaging/debian/runtime/postinst ${PROJECT_BINARY_DIR}/packaging/debian/runtime/prerm
  ${PROJECT_SOURCE_DIR}/packaging/debian/runtime/postrm ${PROJECT_SOURCE_DIR}/packaging/debian/runtime/triggers)

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${_runtime}")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "Penlow libraries: development files
Headers (under /usr/include/penlow), pkg-config files (zelrpc32, ovclnt32,
penlow-automation) and the CMake package Penlow (find_package(Penlow) gives
Penlow::zelrpc32, Penlow::ovclnt32, Penlow::registry and Penlow::automation)
for programs that use the Penlow libraries, with two examples.")

set(CPACK_DEBIAN_EDITOR_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_EDITOR_PACKAGE_DEPENDS "${_runtime}")
set(CPACK_DEBIAN_EDITOR_DESCRIPTION "editor for BASIC programs in multivalue database servers
Penlow opens, edits, saves, compiles, formats and prints the BASIC programs
kept in Orvane, Vondrel and Ganth Quen accounts. It also formats programs from
the command line (penlow --format), and penlow-lsp brings its checks, outline,
navigation, completion and formatting to any editor with a Language Server
Protocol client, for local files and for programs on servers.")

set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_SERVER_DESCRIPTION "development server standing in for multivalue database servers
devserver serves Orvane, Vondrel and Ganth Quen accounts kept in a folder (its
root) to the Penlow libraries and the editor. The systemd unit template
devserver@.service serves /var/lib/devserver/NAME as devserver@NAME, on the
loopback address only unless configured otherwise.")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/packaging/debian/devserver/postinst ${PROJECT_SOURCE_DIR}/packaging/debian/devserver/prerm
  ${PROJECT_SOURCE_DIR}/packaging/debian/devserver/postrm)

set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "${_runtime}")
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "Penlow tools: connectivity check and property sheet
rpcping asks whether an Orvane or Vondrel server answers, and how fast;
tavrin-properties edits a saved property set of the object library's session
control in its property pages.")

include(CPack)
