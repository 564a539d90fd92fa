# Run by `cmake --install` before anything else is installed: writes the systemd user unit with
# the program's installed path, which is known only now (--prefix may differ from the configured
# prefix), and installs it.
# In: HuzBinDir (CMAKE_INSTALL_BINDIR), HuzUnitTemplate, HuzUnit (the file to write).
if(IS_ABSOLUTE "${HuzBinDir}")
  set(Program "${HuzBinDir}/huz")
else()
  set(Program "${CMAKE_INSTALL_PREFIX}/${HuzBinDir}/huz")
endif()
# systemd runs no program whose path holds quotes, backslashes, tabs or line breaks.
if(Program MATCHES "[\"'\\\\\t\n\r]")
  message(FATAL_ERROR "systemd cannot run a program whose path holds quotes, backslashes, tabs or "
                      "line breaks: ${Program}. Choose another PREFIX.")
endif()
# In the program's path a unit reads % as a specifier; a blank would end the path unquoted.
string(REPLACE "%" "%%" HUZ_EXEC "${Program}")
if(HUZ_EXEC MATCHES " ")
  set(HUZ_EXEC "\"${HUZ_EXEC}\"")
endif()
configure_file("${HuzUnitTemplate}" "${HuzUnit}" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/systemd/user" TYPE FILE FILES "${HuzUnit}")
