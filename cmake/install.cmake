# What `cmake --install` puts where, for programs outside this tree and for the Debian packages
# (cmake/package.cmake): each file belongs to one component, and each component is a package.
#   Runtime      the shared libraries (versioned, in the library folder), the automation servers
#                with their Qt window modules (in LIBDIR/penlow, loaded by path from the
#                registry store), the Quen ODBC driver (LIBDIR/odbc), regsvr and reg
#   Development  headers under include/penlow, pkg-config files, the CMake package Penlow, the
#                unversioned library links and the examples
#   Editor       penlow and the language server penlow-lsp, their data files (share/penlow),
#                desktop entry and icons
#   Server       devserver and its systemd unit template
#   Tools        rpcping and tavrin-properties
# Every program has a man page in its component.
include(CMakePackageConfigHelpers)

set(PENLOW_INCLUDE_SUBDIR penlow)
set(PENLOW_MODULE_SUBDIR ${CMAKE_INSTALL_LIBDIR}/penlow)
set(PENLOW_MODULE_DIR ${CMAKE_INSTALL_FULL_LIBDIR}/penlow)
set(PENLOW_ODBC_DRIVER ${CMAKE_INSTALL_FULL_LIBDIR}/odbc/libquenodbc.so)
set(PENLOW_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Penlow)
# systemd reads /usr/lib/systemd/system whatever the library folder is.
set(PENLOW_UNIT_DIR lib/systemd/system)

# Libraries that programs link: a versioned file and soname, the unversioned link for linking
# in the Development component.
set(PENLOW_PUBLIC_LIBS zelrpc32 ovclnt32 platform_registry platform_automation)
foreach(lib ${PENLOW_PUBLIC_LIBS})
  set_target_properties(${lib} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
endforeach()
set_target_properties(zelrpc32 PROPERTIES EXPORT_NAME zelrpc32)
set_target_properties(ovclnt32 PROPERTIES EXPORT_NAME ovclnt32)
set_target_properties(platform_registry PROPERTIES EXPORT_NAME registry)
set_target_properties(platform_automation PROPERTIES EXPORT_NAME automation)

# Installed files find each other relative to themselves, wherever the prefix is; in /usr the
# library folder is searched anyway.
set_target_properties(${PENLOW_PUBLIC_LIBS} PROPERTIES INSTALL_RPATH "$ORIGIN")
foreach(module tavrin tavrin_ui quenclodbc quenclodbc_ui)
  if(TARGET ${module})
    set_target_properties(${module} PROPERTIES INSTALL_RPATH "$ORIGIN;$ORIGIN/..")
  endif()
endforeach()
foreach(tool rpcping reg regsvr devserver penlow penlow-lsp)
  if(TARGET ${tool})
    set_target_properties(${tool} PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
  endif()
endforeach()
if(TARGET tavrin-properties)
  set_target_properties(tavrin-properties PROPERTIES
    INSTALL_RPATH "$ORIGIN/../${PENLOW_MODULE_SUBDIR};$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
endif()

install(TARGETS ${PENLOW_PUBLIC_LIBS} EXPORT PenlowTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime NAMELINK_COMPONENT Development)
install(EXPORT PenlowTargets NAMESPACE Penlow:: DESTINATION ${PENLOW_CMAKE_DIR} COMPONENT Development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/PenlowConfig.cmake.in
  ${PROJECT_BINARY_DIR}/PenlowConfig.cmake INSTALL_DESTINATION ${PENLOW_CMAKE_DIR})
# Before 1.0 every minor version may change the interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/PenlowConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/PenlowConfig.cmake ${PROJECT_BINARY_DIR}/PenlowConfigVersion.cmake
        DESTINATION ${PENLOW_CMAKE_DIR} COMPONENT Development)

install(TARGETS regsvr reg RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
install(TARGETS rpcping RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Tools)
if(TARGET tavrin)
  # libtavrin.so looks for its windows beside itself.
  install(TARGETS tavrin tavrin_ui LIBRARY DESTINATION ${PENLOW_MODULE_SUBDIR} COMPONENT Runtime)
  install(TARGETS tavrin-properties RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Tools)
endif()
if(TARGET quenclodbc)
  # libquenclodbc.so looks for its About window beside itself.
  install(TARGETS quenclodbc quenclodbc_ui LIBRARY DESTINATION ${PENLOW_MODULE_SUBDIR} COMPONENT Runtime)
endif()
if(TARGET quenodbc)
  install(TARGETS quenodbc LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/odbc COMPONENT Runtime)
endif()
if(TARGET devserver)
  install(TARGETS devserver RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Server)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/devserver@.service.in
                 ${PROJECT_BINARY_DIR}/packaging/devserver@.service @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/devserver@.service DESTINATION ${PENLOW_UNIT_DIR}
          COMPONENT Server)
endif()
if(TARGET penlow)
  install(TARGETS penlow RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Editor)
  install(FILES ${PROJECT_SOURCE_DIR}/editor/data/Ovoaif.txt ${PROJECT_SOURCE_DIR}/editor/data/ReadMe.rtf
                ${PROJECT_SOURCE_DIR}/editor/data/Zelref.txt ${PROJECT_SOURCE_DIR}/editor/data/Hover.txt
          DESTINATION ${CMAKE_INSTALL_DATADIR}/penlow COMPONENT Editor)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/penlow.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
          COMPONENT Editor)
  install(DIRECTORY ${PENLOW_ICON_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor COMPONENT Editor
          FILES_MATCHING PATTERN "*.png")
endif()
if(TARGET penlow-lsp)
  # Beside the editor: it reads the same data files from share/penlow.
  install(TARGETS penlow-lsp RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Editor)
endif()

install(FILES ${PROJECT_SOURCE_DIR}/rpc/include/zelrpc32.h ${PROJECT_SOURCE_DIR}/client/include/ovclnt32.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${PENLOW_INCLUDE_SUBDIR} COMPONENT Development)
# zelrpc32.h includes it beside itself.
install(FILES ${PROJECT_SOURCE_DIR}/rpc/protocol/include/zelrpc/wire.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${PENLOW_INCLUDE_SUBDIR}/zelrpc COMPONENT Development)
# The automation headers keep their in-tree paths, since they include each other by them.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform/automation/
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${PENLOW_INCLUDE_SUBDIR}/platform/automation
        COMPONENT Development FILES_MATCHING PATTERN "*.h" PATTERN "tests" EXCLUDE)
install(FILES ${PROJECT_SOURCE_DIR}/platform/registry/registry.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${PENLOW_INCLUDE_SUBDIR}/platform/registry COMPONENT Development)

# pkg-config files; the prefix is taken at install time, so `--prefix` is honoured. Programs
# linked against a prefix outside the loader's search path remember it.
foreach(pc zelrpc32 ovclnt32 penlow-automation)
  install(CODE "
    set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
    set(libdir \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}\")
    set(includedir \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_INCLUDEDIR}/${PENLOW_INCLUDE_SUBDIR}\")
    set(rpath \"-Wl,-rpath,\${libdir}\")
    if(prefix STREQUAL \"/usr\")
      set(rpath \"\")
    endif()
    set(version \"${PROJECT_VERSION}\")
    configure_file(\"${PROJECT_SOURCE_DIR}/cmake/pkgconfig/${pc}.pc.in\"
                   \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig/${pc}.pc\" @ONLY)
    message(STATUS \"Installing: \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig/${pc}.pc\")"
    COMPONENT Development)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/examples/status.c ${PROJECT_SOURCE_DIR}/examples/dynarray.cpp
              ${PROJECT_SOURCE_DIR}/examples/CMakeLists.txt
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/penlow-dev/examples COMPONENT Development)

# Man pages, compressed as Debian keeps them.
set(PENLOW_MAN_PAGES
  Runtime:regsvr Runtime:reg Tools:rpcping Tools:tavrin-properties Server:devserver Editor:penlow Editor:penlow-lsp)
set(_man_outputs)
foreach(entry ${PENLOW_MAN_PAGES})
  string(REPLACE ":" ";" entry "${entry}")
  list(GET entry 0 component)
  list(GET entry 1 page)
  set(out ${PROJECT_BINARY_DIR}/packaging/man/${page}.1.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging/man
    COMMAND sh -c "gzip -9nc \"$1\" > \"$2\"" sh ${PROJECT_SOURCE_DIR}/packaging/man/${page}.1 ${out}
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/man/${page}.1 VERBATIM)
  list(APPEND _man_outputs ${out})
  install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
endforeach()
add_custom_target(penlow_man_pages ALL DEPENDS ${_man_outputs})

if(PENLOW_TESTS AND TARGET tavrin)
  set(install_check_flags "")
  if(PENLOW_SANITIZE)
    set(install_check_flags "-fsanitize=address,undefined")
  endif()
  add_test(NAME install_and_build_examples
           COMMAND bash ${PROJECT_SOURCE_DIR}/cmake/install_check.sh ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR}
                   "${install_check_flags}" ${CMAKE_INSTALL_LIBDIR})
  set_tests_properties(install_and_build_examples PROPERTIES TIMEOUT 300 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
endif()

include(${PROJECT_SOURCE_DIR}/cmake/package.cmake)
