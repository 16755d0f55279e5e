# `make install` (cmake --install): the program, its manual and the shell
# completions (both made from the command table in the build folder), under CMAKE_INSTALL_PREFIX and DESTDIR. The files go where each
# shell looks for vendor completions under that prefix.
include(GNUInstallDirs)

set(TOLVANE_ZSH_COMPLETION_DIR "" CACHE STRING
  "Folder for the zsh completion under the prefix; empty: where zsh looks for that prefix")
if(TOLVANE_ZSH_COMPLETION_DIR)
  set(_zsh_dir ${TOLVANE_ZSH_COMPLETION_DIR})
elseif(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(_zsh_dir ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
else()
  set(_zsh_dir ${CMAKE_INSTALL_DATADIR}/zsh/site-functions)
endif()

install(TARGETS tolvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${TOLVANE_MANUAL_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${TOLVANE_COMPLETIONS_DIR}/tolvane.bash
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME tolvane)
install(FILES ${TOLVANE_COMPLETIONS_DIR}/_tolvane DESTINATION ${_zsh_dir})
install(FILES ${TOLVANE_COMPLETIONS_DIR}/tolvane.fish
  DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
install(FILES ${TOLVANE_COMPLETIONS_DIR}/tolvane.ps1
  DESTINATION ${CMAKE_INSTALL_DATADIR}/tolvane/completions)
