# Builds examples/host against the module as a host gets it, and optionally runs it until a party has
# started. Used by the `package` tests and the start-up benchmark.
#   cmake -DWP_BUILD=<module build> -DWP_WORK=<folder> -DWP_FROM=install|deb -DWP_QMLDIR=<relative>
#         -DWP_CMAKEDIR=<relative> [-DWP_RUN=ON] [-DWP_NETWORK=ON] [-DWP_FRESH=ON] -P ExampleHost.cmake
# install: `cmake --install` into <folder>/prefix. deb: the Debian packages made with CPack, unpacked
# into <folder>/root (dpkg-deb -x: nothing touches the system, so nothing installed earlier can stand
# in for a package and nothing needs removing); their dependencies must name installed Debian packages.
# The example sees only that prefix: WatchParty_DIR points into it and no package registry is read.
cmake_minimum_required(VERSION 3.24)
get_filename_component(source "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
foreach(required WP_BUILD WP_WORK WP_FROM WP_QMLDIR WP_CMAKEDIR)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "${required} is not set")
  endif()
endforeach()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "failed (${status}): ${command}\n${out}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

if(WP_FRESH)
  file(REMOVE_RECURSE ${WP_WORK})
endif()
file(MAKE_DIRECTORY ${WP_WORK})

if(WP_FROM STREQUAL "install")
  set(prefix ${WP_WORK}/prefix)
  run(${CMAKE_COMMAND} --install ${WP_BUILD} --prefix ${prefix})
elseif(WP_FROM STREQUAL "deb")
  file(REMOVE_RECURSE ${WP_WORK}/packages ${WP_WORK}/root)
  get_filename_component(cmake_bin ${CMAKE_COMMAND} DIRECTORY)
  run(${cmake_bin}/cpack --config ${WP_BUILD}/CPackConfig.cmake -G DEB -B ${WP_WORK}/packages)
  file(GLOB packages ${WP_WORK}/packages/*.deb)
  list(LENGTH packages count)
  if(NOT count EQUAL 3)
    message(FATAL_ERROR "expected three packages (runtime, development, server), got: ${packages}")
  endif()
  foreach(package IN LISTS packages)
    run(dpkg-deb -f ${package} Package Depends)
    message(STATUS "${run_output}")
    string(REGEX MATCH "Depends: [^\n]*" depends "${run_output}")
    string(REGEX REPLACE "^Depends: " "" depends "${depends}")
    string(REGEX REPLACE " *\\([^)]*\\)" "" depends "${depends}")
    string(REPLACE ", " ";" depends "${depends}")
    foreach(dependency IN LISTS depends)
      if(dependency MATCHES "^libwatchparty")
        continue()
      endif()
      execute_process(COMMAND dpkg-query -W -f=\${Status} ${dependency} OUTPUT_VARIABLE state ERROR_QUIET)
      if(NOT state MATCHES "install ok installed")
        message(FATAL_ERROR "${package} depends on ${dependency}, which is no installed Debian package here")
      endif()
    endforeach()
    run(dpkg-deb -x ${package} ${WP_WORK}/root)
  endforeach()
  set(prefix ${WP_WORK}/root/usr)
else()
  message(FATAL_ERROR "WP_FROM is install or deb, not ${WP_FROM}")
endif()

# What a host must never get: the local services and the headers no public header includes.
file(GLOB_RECURSE installed RELATIVE ${prefix} ${prefix}/*)
foreach(file IN LISTS installed)
  if(file MATCHES "local_|http_request_parser|/jwt\\.h|persisted_keys")
    message(FATAL_ERROR "installed but for the tests and the demo only: ${file}")
  endif()
endforeach()
if(NOT EXISTS ${prefix}/${WP_QMLDIR}/WatchParty/qmldir)
  message(FATAL_ERROR "the QML module is not at ${prefix}/${WP_QMLDIR}/WatchParty")
endif()

set(example ${WP_WORK}/example)
if(NOT EXISTS ${example}/build.ninja)
  run(${CMAKE_COMMAND} -S ${source}/examples/host -B ${example} -G Ninja -DCMAKE_BUILD_TYPE=Debug
      -DWatchParty_DIR=${prefix}/${WP_CMAKEDIR} -DCMAKE_FIND_PACKAGE_NO_PACKAGE_REGISTRY=ON
      -DEXAMPLE_HOST_NETWORK=${WP_NETWORK})
endif()
run(${CMAKE_COMMAND} --build ${example})
set(program ${example}/watchparty-example-host)

# The module's libraries must come from the prefix, not from anywhere else on the machine.
run(ldd ${program})
string(REGEX MATCH "libwatchparty_core[^\n]*=> ([^ ]*)" line "${run_output}")
if(NOT CMAKE_MATCH_1 MATCHES "^${prefix}/")
  message(FATAL_ERROR "the example loads the module from '${CMAKE_MATCH_1}', not from ${prefix}")
endif()

if(WP_RUN)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen WP_TENOR_HOST=127.0.0.1:1
                          ${program} --auto-party
                  TIMEOUT 60 RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT out MATCHES "LOGS ::: Example ::: party started: example-party")
    message(FATAL_ERROR "the example host started no party (exit ${status}):\n${out}\n${err}")
  endif()
  string(REGEX MATCH "LOGS ::: Example ::: party started[^\n]*" started "${out}")
  message(STATUS "${started}")
endif()
