# CPack settings of the Debian package; included by the top CMakeLists.txt, since the
# package target belongs to the top of the build. Version 1.0.0 without a Debian revision: the
# package is native (its changelog is packaging/changelog, whose first entry names this
# version; the package test checks that).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME project1)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Wireframe Viewer maintainers")
set(CPACK_PACKAGE_CONTACT
    "Wireframe Viewer maintainers <maintainers@users.noreply.c-seed-c4438532.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "viewer for Wavefront OBJ models as wireframes")
# Lines of at most 79 characters, as Debian asks of a description.
set(CPACK_PACKAGE_DESCRIPTION
    "A desktop viewer that reads the vertex, face, face-outline and line records
of a Wavefront OBJ model, fits the model to its window and draws it in
one-pixel lines in sixteen depth greys. The mouse turns and zooms the model,
the scroll bars pan it, and the picture can be saved. The same drawing is
available on the command line without a display (--render, --info), and a
thumbnailer shows previews of OBJ files in file managers.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends from the libraries the program links, with the versions their symbols need.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt loads its SVG image plugin at run time, so no library dependency shows it: it draws the
# windows' icon, which is generic without it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS libqt6svg6)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Folders 0755 whatever the umask of the one who builds.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
