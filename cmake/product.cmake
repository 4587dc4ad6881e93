# What the program says about itself: the version (from project()), the publisher, the
# description and the copyright. The Windows resources take them from here, and so do the
# installer and the release files, through product.env in the build folder.
set(OXU_PUBLISHER "oxu_pyrel developers")
set(OXU_DESCRIPTION "oxu_pyrel text drop server")
set(OXU_COPYRIGHT "Copyright 2026 oxu_pyrel developers")

# Windows spells versions with four numbers: "1.2.3.0" in the manifest, "1,2,3,0" in VERSIONINFO.
set(OXU_VERSION_QUAD "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
string(REPLACE "." "," OXU_VERSION_COMMAS "${OXU_VERSION_QUAD}")

configure_file(${CMAKE_CURRENT_LIST_DIR}/product.env.in ${PROJECT_BINARY_DIR}/product.env @ONLY)
