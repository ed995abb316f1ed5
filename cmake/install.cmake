# What `cmake --install` puts where, for programs outside this tree that use the C and C++
# libraries: the shared libraries, their public headers under include/penlow, pkg-config files,
# the command-line tools and the editor with its data files.
include(GNUInstallDirs)

set(PENLOW_INCLUDE_SUBDIR penlow)
# Installed libraries find each other beside themselves, wherever the prefix is.
foreach(lib zelrpc32 ovclnt32 platform_registry platform_automation tavrin tavrin_ui quenclodbc quenclodbc_ui)
  if(TARGET ${lib})
    set_target_properties(${lib} PROPERTIES INSTALL_RPATH "$ORIGIN")
  endif()
endforeach()
foreach(tool rpcping reg regsvr devserver penlow tavrin-properties)
  if(TARGET ${tool})
    set_target_properties(${tool} PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
  endif()
endforeach()

install(TARGETS zelrpc32 ovclnt32 platform_registry platform_automation
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
if(TARGET tavrin)
  # libtavrin.so looks for its windows beside itself.
  install(TARGETS tavrin tavrin_ui LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(TARGETS tavrin-properties RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET quenclodbc)
  # libquenclodbc.so looks for its About window beside itself.
  install(TARGETS quenclodbc quenclodbc_ui LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()
install(TARGETS rpcping reg regsvr RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
foreach(tool devserver penlow)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

install(FILES ${PROJECT_SOURCE_DIR}/rpc/include/zelrpc32.h ${PROJECT_SOURCE_DIR}/client/include/ovclnt32.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${PENLOW_INCLUDE_SUBDIR})
# zelrpc32.h includes it beside itself.
install(FILES ${PROJECT_SOURCE_DIR}/rpc/protocol/include/zelrpc/wire.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${PENLOW_INCLUDE_SUBDIR}/zelrpc)
# The automation headers keep their in-tree paths, since they include each other by them.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform/automation/
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${PENLOW_INCLUDE_SUBDIR}/platform/automation
        FILES_MATCHING PATTERN "*.h" PATTERN "tests" EXCLUDE)
install(FILES ${PROJECT_SOURCE_DIR}/platform/registry/registry.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${PENLOW_INCLUDE_SUBDIR}/platform/registry)
if(TARGET penlow)
  # The editor and `penlow --check` read them beside the program.
  install(FILES ${PROJECT_SOURCE_DIR}/editor/data/Ovoaif.txt ${PROJECT_SOURCE_DIR}/editor/data/ReadMe.rtf
          ${PROJECT_SOURCE_DIR}/editor/data/Zelref.txt ${PROJECT_SOURCE_DIR}/editor/data/Hover.txt
          DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# pkg-config files; the prefix is taken at install time, so `--prefix` is honoured.
foreach(pc zelrpc32 ovclnt32 penlow-automation)
  install(CODE "
    set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
    set(libdir \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}\")
    set(includedir \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_INCLUDEDIR}/${PENLOW_INCLUDE_SUBDIR}\")
    set(version \"${PROJECT_VERSION}\")
    configure_file(\"${PROJECT_SOURCE_DIR}/cmake/pkgconfig/${pc}.pc.in\"
                   \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig/${pc}.pc\" @ONLY)
    message(STATUS \"Installing: \${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig/${pc}.pc\")")
endforeach()

if(PENLOW_TESTS AND TARGET tavrin)
  set(install_check_flags "")
  if(PENLOW_SANITIZE)
    set(install_check_flags "-fsanitize=address,undefined")
  endif()
  add_test(NAME install_and_build_examples
           COMMAND bash ${PROJECT_SOURCE_DIR}/cmake/install_check.sh ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR}
                   "${install_check_flags}")
  set_tests_properties(install_and_build_examples PROPERTIES TIMEOUT 300 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
endif()
