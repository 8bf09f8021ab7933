# Installation and packages. Linux: one Debian package per component, the point of
# sale (ZivoraPos, with its desktop entry and icon) and the reference service
# (zivora-server). Windows: an NSIS installer of the point of sale with Qt and the
# other libraries beside the program.
include(GNUInstallDirs)

set(ZIVORA_PACKAGING_DIR "${CMAKE_CURRENT_SOURCE_DIR}/packaging")
set(ZIVORA_PACKAGE_CONTACT "ZivoraPos <support@zivorapos.com>" CACHE STRING
  "Maintainer written into the packages")

if(WIN32 AND CMAKE_CROSSCOMPILING)
  # Cross-built with mingw-w64 (scripts/windows): scripts/windows/deploy gathers the DLLs
  # and plug-ins from the import tables and packaging/windows/zivorapos.nsi packs them.
  install(TARGETS ZivoraPos RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ZivoraPos)
elseif(WIN32)
  # Everything the program loads goes beside it: Qt (with its plug-ins) through Qt's
  # deployment script, the other libraries (SQLite, xlsxwriter, QtKeychain, zlib...)
  # from the bin folders of the prefixes they were found in, the compiler runtime
  # from the toolchain.
  set(ZIVORA_DLL_DIRS_DEFAULT)
  foreach(prefix IN LISTS CMAKE_PREFIX_PATH)
    list(APPEND ZIVORA_DLL_DIRS_DEFAULT "${prefix}/bin")
  endforeach()
  if(DEFINED VCPKG_INSTALLED_DIR AND DEFINED VCPKG_TARGET_TRIPLET)
    list(APPEND ZIVORA_DLL_DIRS_DEFAULT "${VCPKG_INSTALLED_DIR}/${VCPKG_TARGET_TRIPLET}/bin")
  endif()
  get_filename_component(ZIVORA_QT_BIN "${Qt6_DIR}/../../../bin" ABSOLUTE)
  list(APPEND ZIVORA_DLL_DIRS_DEFAULT "${ZIVORA_QT_BIN}")
  set(ZIVORA_WINDOWS_DLL_DIRS "${ZIVORA_DLL_DIRS_DEFAULT}" CACHE STRING
    "Folders searched for the DLLs shipped beside ZivoraPos.exe")

  install(TARGETS ZivoraPos RUNTIME_DEPENDENCY_SET zivora_runtime_dlls
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ZivoraPos)
  install(RUNTIME_DEPENDENCY_SET zivora_runtime_dlls
    PRE_EXCLUDE_REGEXES "^api-ms-" "^ext-ms-"
    POST_EXCLUDE_REGEXES ".*[/\\\\][Ss][Yy][Ss][Tt][Ee][Mm]32[/\\\\].*"
    DIRECTORIES ${ZIVORA_WINDOWS_DLL_DIRS}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ZivoraPos)

  if(COMMAND qt_generate_deploy_app_script)
    qt_generate_deploy_app_script(TARGET ZivoraPos
      OUTPUT_SCRIPT ZIVORA_QT_DEPLOY_SCRIPT
      NO_TRANSLATIONS
      NO_UNSUPPORTED_PLATFORM_ERROR)
    install(SCRIPT "${ZIVORA_QT_DEPLOY_SCRIPT}" COMPONENT ZivoraPos)
  endif()

  set(CMAKE_INSTALL_SYSTEM_RUNTIME_DESTINATION ${CMAKE_INSTALL_BINDIR})
  set(CMAKE_INSTALL_SYSTEM_RUNTIME_COMPONENT ZivoraPos)
  include(InstallRequiredSystemLibraries)
else()
  install(TARGETS ZivoraPos RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ZivoraPos)
  install(FILES "${ZIVORA_PACKAGING_DIR}/linux/zivorapos.desktop"
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT ZivoraPos)
  install(FILES "${ZIVORA_PACKAGING_DIR}/linux/zivorapos.png"
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps COMPONENT ZivoraPos)
endif()

set(ZIVORA_PACKAGE_COMPONENTS ZivoraPos)
if(TARGET zivora-server AND NOT WIN32)
  install(TARGETS zivora-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    COMPONENT zivora-server)
  list(APPEND ZIVORA_PACKAGE_COMPONENTS zivora-server)
endif()

# --- CPack -----------------------------------------------------------------------
set(CPACK_PACKAGE_NAME "ZivoraPos")
set(CPACK_PACKAGE_VENDOR "ZivoraPos")
set(CPACK_PACKAGE_CONTACT "${ZIVORA_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_HOMEPAGE_URL "${ZIVORA_WEBSITE_URL}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "ZivoraPos")
set(CPACK_PACKAGE_EXECUTABLES "ZivoraPos" "ZivoraPos")
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL ${ZIVORA_PACKAGE_COMPONENTS})
set(CPACK_COMPONENT_ZIVORAPOS_DISPLAY_NAME "ZivoraPos")
set(CPACK_COMPONENT_ZIVORAPOS_REQUIRED ON)
# First line: the summary; CPack indents the rest as Debian wants. No package-wide
# summary: CPack would put it before every component's description.
set(CPACK_COMPONENT_ZIVORAPOS_DESCRIPTION "Point of sale for shops in Haiti (HTG)
Sales paid in cash, MonCash, NatCash or by transfer, credit sales, stock,
clients, suppliers and their debts, reports and receipts on thermal printers,
with a French interface. Works offline on a local SQLite database and
synchronises with the company's web service.")
set(CPACK_COMPONENT_ZIVORA-SERVER_DISPLAY_NAME "zivora-server")
set(CPACK_COMPONENT_ZIVORA-SERVER_DESCRIPTION "Reference web service for ZivoraPos
Accounts, company access state, push and pull synchronisation and
announcements, with an embedded SQLite store.")

if(WIN32)
  set(CPACK_GENERATOR "NSIS")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Point of sale for shops in Haiti (HTG)")
  set(CPACK_NSIS_PACKAGE_NAME "ZivoraPos")
  set(CPACK_NSIS_DISPLAY_NAME "ZivoraPos")
  set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
  set(CPACK_NSIS_MUI_ICON "${CMAKE_CURRENT_SOURCE_DIR}/src/host/windows/zivora_pos.ico")
  set(CPACK_NSIS_MUI_UNIICON "${CMAKE_CURRENT_SOURCE_DIR}/src/host/windows/zivora_pos.ico")
  set(CPACK_NSIS_INSTALLED_ICON_NAME "${CMAKE_INSTALL_BINDIR}\\\\ZivoraPos.exe")
  set(CPACK_NSIS_EXECUTABLES_DIRECTORY "${CMAKE_INSTALL_BINDIR}")
  # Shown as "Add/Remove programs" version; one registry key for every version, so
  # that installing an update first removes the one it replaces.
  set(CPACK_PACKAGE_VERSION "${ZIVORA_VERSION_TEXT}")
  set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "ZivoraPos")
  set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
  # The options page (PATH left alone by default) is where the desktop shortcut is offered.
  set(CPACK_NSIS_MODIFY_PATH ON)
  set(CPACK_CREATE_DESKTOP_LINKS "ZivoraPos")
  set(CPACK_NSIS_MANIFEST_DPI_AWARE ON)
  set(CPACK_NSIS_URL_INFO_ABOUT "${ZIVORA_WEBSITE_URL}")
  set(CPACK_PACKAGE_FILE_NAME "ZivoraPos-${ZIVORA_VERSION_TEXT}-setup")
  string(REPLACE "+" "-" CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_FILE_NAME}")
else()
  set(CPACK_GENERATOR "DEB")
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_VERSION "${ZIVORA_VERSION_TEXT}")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${ZIVORA_WEBSITE_URL}")
  set(CPACK_DEBIAN_ZIVORAPOS_PACKAGE_NAME "zivorapos")
  set(CPACK_DEBIAN_ZIVORAPOS_PACKAGE_SECTION "misc")
  # The window needs a platform plug-in (xcb, wayland), packaged apart from Qt's libraries.
  set(CPACK_DEBIAN_ZIVORAPOS_PACKAGE_RECOMMENDS "qt6-qpa-plugins")
  set(CPACK_DEBIAN_ZIVORA-SERVER_PACKAGE_NAME "zivora-server")
  set(CPACK_DEBIAN_ZIVORA-SERVER_PACKAGE_SECTION "net")
endif()

include(CPack)
