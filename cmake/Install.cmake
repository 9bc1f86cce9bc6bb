# The CMake package: `find_package(WatchParty CONFIG)` gives WatchParty::Core, WatchParty::Screens and
# WatchParty::Network with the Qt modules their headers and links need.
include(CMakePackageConfigHelpers)

install(EXPORT WatchPartyTargets NAMESPACE WatchParty:: FILE WatchPartyTargets.cmake
        DESTINATION ${WP_INSTALL_CMAKEDIR} COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/WatchPartyConfig.cmake.in
    ${PROJECT_BINARY_DIR}/package/WatchPartyConfig.cmake
    INSTALL_DESTINATION ${WP_INSTALL_CMAKEDIR}
    PATH_VARS WP_INSTALL_QMLDIR)
# Minor versions break the ABI until 1.0, so only the same minor version is compatible.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/WatchPartyConfigVersion.cmake
    COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/WatchPartyConfig.cmake ${PROJECT_BINARY_DIR}/package/WatchPartyConfigVersion.cmake
        DESTINATION ${WP_INSTALL_CMAKEDIR} COMPONENT development)
