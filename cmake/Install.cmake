# The installed layout made by `cmake --install`: one game folder (QUELLIX_INSTALL_GAME_DIR under the prefix)
# holding the launcher `quellix`, the client `quellix-classic`, its assets in www/ and version.txt, and a link
# bin/quellix to the launcher. An update replaces the game folder as a whole, so everything the game needs to run
# lives inside it.

set(quellix_version_file ${PROJECT_BINARY_DIR}/version.txt)
file(CONFIGURE OUTPUT ${quellix_version_file} CONTENT "@PROJECT_VERSION@\n" @ONLY)

install(TARGETS quellix_launcher DESTINATION ${QUELLIX_INSTALL_GAME_DIR})
install(PROGRAMS $<TARGET_FILE:quellixclient> DESTINATION ${QUELLIX_INSTALL_GAME_DIR} RENAME quellix-classic)
install(DIRECTORY ${QUELLIX_CLASSIC_SHEETS_DIR}/ DESTINATION ${QUELLIX_INSTALL_GAME_DIR}/www/graphics/classic)
install(DIRECTORY ${QUELLIX_SOUNDS_DIR}/ DESTINATION ${QUELLIX_INSTALL_GAME_DIR}/www/sounds)
install(FILES ${quellix_version_file} DESTINATION ${QUELLIX_INSTALL_GAME_DIR})

# The link is relative, so that a prefix moved elsewhere keeps working; the launcher finds its game folder through
# the link's target.
install(CODE "
    set(prefix \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
    file(MAKE_DIRECTORY \"\${prefix}/bin\")
    file(RELATIVE_PATH target \"\${prefix}/bin\" \"\${prefix}/${QUELLIX_INSTALL_GAME_DIR}/quellix\")
    file(REMOVE \"\${prefix}/bin/quellix\")
    file(CREATE_LINK \"\${target}\" \"\${prefix}/bin/quellix\" SYMBOLIC)
    message(STATUS \"Installing: \${prefix}/bin/quellix -> \${target}\")
")
