# Install rules of the Debian package: programs in bin, the capture helper in lib/provix,
# read-only resources in share/provix, and the desktop's entry, icons, metadata, manuals and
# completion. A portable folder (build/provix/) needs none of this.
include(GNUInstallDirs)

# Not the multiarch library folder: the engine looks for the helper at this fixed place.
set(PROVIX_INSTALL_HELPERDIR "lib/provix" CACHE STRING "Folder of the capture helper below the prefix")
# The project's address: the AppStream id and the screenshots' links are made from them.
set(PROVIX_APP_ID "org.example.Provix" CACHE STRING "AppStream id (reverse DNS)")
set(PROVIX_HOMEPAGE "https://provix.example.org" CACHE STRING "Project web address; screenshots below it")

set(PROVIX_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/provix)

install(TARGETS provixctl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET provix)
    install(TARGETS provix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(DIRECTORY ${PROVIX_STAGE_DIR}/Skin/ DESTINATION ${PROVIX_INSTALL_DATADIR}/Skin)
    install(DIRECTORY ${CMAKE_BINARY_DIR}/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
    install(FILES ${CMAKE_SOURCE_DIR}/packaging/provix.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    string(TIMESTAMP PROVIX_RELEASE_DATE "%Y-%m-%d" UTC)
    configure_file(${CMAKE_SOURCE_DIR}/packaging/provix.metainfo.xml.in
                   ${CMAKE_BINARY_DIR}/packaging/${PROVIX_APP_ID}.metainfo.xml @ONLY)
    install(FILES ${CMAKE_BINARY_DIR}/packaging/${PROVIX_APP_ID}.metainfo.xml
            DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
    install(FILES ${CMAKE_SOURCE_DIR}/packaging/provix.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
if(TARGET provix-capture)
    # Shipped plain (0755, no capability); the maintainer script gives it the group provix, mode 0750
    # and its capabilities through dpkg-statoverride, which dpkg keeps across upgrades.
    install(TARGETS provix-capture RUNTIME DESTINATION ${PROVIX_INSTALL_HELPERDIR})
endif()

install(FILES ${CMAKE_SOURCE_DIR}/resources/Setting.ini DESTINATION ${PROVIX_INSTALL_DATADIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/Languages/ DESTINATION ${PROVIX_INSTALL_DATADIR}/Languages)
install(FILES ${PROVIX_STAGE_DIR}/ExcelTemplate/Template.xlsx DESTINATION ${PROVIX_INSTALL_DATADIR}/ExcelTemplate)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/provixctl.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/provixctl.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME provixctl)
