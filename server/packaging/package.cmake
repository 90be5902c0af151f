# The reference service's install rules and its Debian package, quorrin-service:
# included by packaging/CMakeLists.txt, which makes every package of the
# project in one CPack configuration.
set(service_packaging ${CMAKE_CURRENT_LIST_DIR})
install(TARGETS quorrin-service RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT service)
set(QUORRIN_SYSTEMD_UNIT_DIR "lib/systemd/system" CACHE STRING
    "Folder of the service's systemd unit, relative to the install prefix unless absolute")

# The units name the service binary by its absolute path, which is known only
# when installing (`cmake --install --prefix`, or CPack's /usr), so it is
# written then.
set(unit_code [[
  set(bindir "@CMAKE_INSTALL_BINDIR@")
  if(NOT IS_ABSOLUTE "${bindir}")
    set(bindir "${CMAKE_INSTALL_PREFIX}/${bindir}")
  endif()
  set(unitdir "@QUORRIN_SYSTEMD_UNIT_DIR@")
  if(NOT IS_ABSOLUTE "${unitdir}")
    set(unitdir "${CMAKE_INSTALL_PREFIX}/${unitdir}")
  endif()
  set(QUORRIN_SERVICE_BIN "${bindir}/quorrin-service")
  # The unit of one instance on SQLite, and the template of several on PostgreSQL.
  foreach(name quorrin-service.service quorrin-service@.service)
    file(READ "@service_packaging@/${name}.in" unit)
    file(CONFIGURE OUTPUT "$ENV{DESTDIR}${unitdir}/${name}" CONTENT "${unit}" @ONLY)
    message(STATUS "Installing: $ENV{DESTDIR}${unitdir}/${name}")
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${unitdir}/${name}")
  endforeach()
]])
string(CONFIGURE "${unit_code}" unit_code @ONLY)
install(CODE "${unit_code}" COMPONENT service)

set(CPACK_DEBIAN_SERVICE_PACKAGE_NAME quorrin-service)
set(CPACK_DEBIAN_SERVICE_PACKAGE_SECTION net)
# The service links SQLite, libpqxx, ICU, libsodium and (unless built
# without it) jemalloc itself, and no Qt (found by dpkg-shlibdeps), and loads
# no plugins.
set(CPACK_DEBIAN_SERVICE_DESCRIPTION "Reference cashback service for Quorrin
The service answers the Quorrin client over HTTP on the loopback address and
keeps its catalogue, purchases and withdrawals in SQLite or PostgreSQL. A
systemd unit runs it as its own user with its data under /var/lib.")
set(CPACK_DEBIAN_SERVICE_PACKAGE_CONTROL_EXTRA
    ${service_packaging}/service-scripts/postinst
    ${service_packaging}/service-scripts/prerm
    ${service_packaging}/service-scripts/postrm)
set(CPACK_DEBIAN_SERVICE_PACKAGE_CONTROL_STRICT_PERMISSION ON)
