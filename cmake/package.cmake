# The release's Debian package: the program and what ships beside it in
# /usr/lib/zarvo, the command /usr/bin/zarvo, and the desktop entry with its
# icon. `cpack -G DEB` in a Release build folder writes it (scripts/package.sh).
file(STRINGS ${PROJECT_SOURCE_DIR}/shell/folders/app_info.hpp version_line REGEX "kAppVersion = \"[^\"]+\"")
string(REGEX MATCH "\"([^\"]+)\"" _ "${version_line}")
set(ZARVO_VERSION "${CMAKE_MATCH_1}")

set(zarvo_install_dir lib/zarvo)
install(TARGETS zarvo RUNTIME DESTINATION ${zarvo_install_dir})
# The window module, which the program loads from beside itself.
install(TARGETS zarvo_window LIBRARY DESTINATION ${zarvo_install_dir})
# Links are kept as links: resources/python/bin/python3 names Debian's interpreter.
install(DIRECTORY ${PROJECT_BINARY_DIR}/resources DESTINATION ${zarvo_install_dir} USE_SOURCE_PERMISSIONS
  PATTERN "__pycache__" EXCLUDE)
# The back end ships compiled (the program never lets it write bytecode, so a
# parse would otherwise compile every module it imports): hash-checked files
# of exactly the modules installed.
install(CODE "execute_process(COMMAND /usr/bin/python3 -m compileall -q -f --invalidation-mode checked-hash
  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${zarvo_install_dir}/resources/backend/zarvo_backend\"
  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${zarvo_install_dir}/resources/cellular\"
  COMMAND_ERROR_IS_FATAL ANY)")
# The program finds its resources beside its own file, which /proc/self/exe
# names through this link.
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/package-links)
file(CREATE_LINK ../${zarvo_install_dir}/zarvo ${PROJECT_BINARY_DIR}/package-links/zarvo SYMBOLIC)
install(FILES ${PROJECT_BINARY_DIR}/package-links/zarvo DESTINATION bin)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/com.vemo.zarvodesk.desktop DESTINATION share/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/com.vemo.zarvodesk.svg DESTINATION share/icons/hicolor/scalable/apps)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zarvo)
set(CPACK_PACKAGE_VENDOR "Vemo")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Review of the legal returns of online providers")
set(CPACK_PACKAGE_VERSION "${ZARVO_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_FILE_NAME "Zarvo-Setup-${ZARVO_VERSION}")
set(CPACK_DEBIAN_FILE_NAME "Zarvo-Setup-${ZARVO_VERSION}.deb")
# A pre-release sorts before its release in Debian's order only with "~".
string(REPLACE "-" "~" CPACK_DEBIAN_PACKAGE_VERSION "${ZARVO_VERSION}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Zarvo developers <zarvo@vemo.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The parsing back end's interpreter and packages, and the outside tools the
# program starts.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "python3, python3-lxml, python3-cryptography, python3-xlrd, python3-ijson, python3-pypdf, python3-msoffcrypto-tool, python3-pil, python3-reportlab, python3-docx, python3-openpyxl, fonts-dejavu-core, gpg, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ffmpeg")
include(CPack)
