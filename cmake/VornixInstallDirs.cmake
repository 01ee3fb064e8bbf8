# Where an install puts the files that come with the programs. The programs
# find them relative to their own folder, so an installed tree works under
# any prefix and can be moved as a whole.
include(GNUInstallDirs)
set(VORNIX_PACKAGE_NAME vornixsuite32)
set(VORNIX_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/${VORNIX_PACKAGE_NAME})
# The module vornix loads itself: private to the programs, so not in the
# library search path.
set(VORNIX_INSTALL_MODULEDIR lib/${VORNIX_PACKAGE_NAME})

file(RELATIVE_PATH VORNIX_DATA_FROM_BIN /${CMAKE_INSTALL_BINDIR} /${VORNIX_INSTALL_DATADIR})
file(RELATIVE_PATH VORNIX_MODULE_FROM_BIN /${CMAKE_INSTALL_BINDIR} /${VORNIX_INSTALL_MODULEDIR})
