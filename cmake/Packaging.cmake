# What `cmake --install` puts where, and the packages CPack makes of it:
#   natively  lexishift_<version>_amd64.deb: bin/lexishift, the man pages
#             lexishift(1) and lexishift-rules(7) made from docs/ by pandoc,
#             the bash, zsh and fish completions the command writes of its
#             own options, the docs and the licence;
#   Windows   Lexishift-<version>-win32.zip: Lexishift.dll, lexishift.exe,
#             LexishiftHost.exe, the docs as HTML (pandoc), INSTALL.txt and
#             the licence.
# The one version number is project(VERSION) in CMakeLists.txt.
include(GNUInstallDirs)

find_program(LEXISHIFT_PANDOC pandoc)
set(_doc_out ${CMAKE_BINARY_DIR}/doc)

# pandoc DOC OUT FORMAT [ARGS...]: one page made from one of docs/ (and, for
# a man page, the NAME section written before it).
function(lexishift_pandoc doc out format)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_doc_out}
    COMMAND ${LEXISHIFT_PANDOC} --standalone --from=gfm --to=${format} ${ARGN}
            -o ${out} ${PROJECT_SOURCE_DIR}/docs/${doc}
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/${doc}
    COMMENT "pandoc: ${doc} -> ${out}"
    VERBATIM)
endfunction()

# A man page: NAME from `summary`, then the doc with its headings one level
# up (its title line goes, its sections become the page's).
function(lexishift_man doc page section summary)
  file(WRITE ${_doc_out}/${page}.name.md "## NAME\n\n${page} - ${summary}\n\n")
  lexishift_pandoc(${doc} ${_doc_out}/${page}.${section} man --shift-heading-level-by=-1
    --metadata=title=${page} --metadata=section=${section} --metadata=date=${_date}
    "--metadata=header=Lexishift ${PROJECT_VERSION}" "--metadata=footer=Lexishift ${PROJECT_VERSION}"
    ${_doc_out}/${page}.name.md)
endfunction()

set(_date "2026-12-26")
if(WIN32)
  set(_pages)
  if(LEXISHIFT_PANDOC)
    foreach(doc cli rules)
      lexishift_pandoc(${doc}.md ${_doc_out}/${doc}.html html --metadata=pagetitle=Lexishift\ ${doc})
      list(APPEND _pages ${_doc_out}/${doc}.html)
    endforeach()
  else()
    message(WARNING "pandoc not found: the release archive will hold the docs as Markdown")
    foreach(doc cli rules)
      configure_file(${PROJECT_SOURCE_DIR}/docs/${doc}.md ${_doc_out}/${doc}.md COPYONLY)
      list(APPEND _pages ${_doc_out}/${doc}.md)
    endforeach()
  endif()
  add_custom_target(lexishift_docs ALL DEPENDS ${_pages})
  configure_file(${PROJECT_SOURCE_DIR}/packaging/INSTALL.txt ${_doc_out}/INSTALL.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${_doc_out}/LICENSE.txt COPYONLY)

  install(TARGETS lexishift_plugin lexishift lexishift_host RUNTIME DESTINATION .)
  install(FILES ${_pages} ${_doc_out}/INSTALL.txt ${_doc_out}/LICENSE.txt DESTINATION .)

  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "Lexishift-${PROJECT_VERSION}-win32")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(_man)
  if(LEXISHIFT_PANDOC)
    lexishift_man(cli.md lexishift 1 "rename files through regular-expression rules")
    lexishift_man(rules.md lexishift-rules 7 "the rule language of lexishift and the Lexishift plug-in")
    set(_man ${_doc_out}/lexishift.1 ${_doc_out}/lexishift-rules.7)
    install(FILES ${_doc_out}/lexishift.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${_doc_out}/lexishift-rules.7 DESTINATION ${CMAKE_INSTALL_MANDIR}/man7)
  else()
    message(STATUS "pandoc not found: no man pages (scripts/deps.sh package installs it)")
  endif()

  # The completions are written by the command itself, from its parser.
  set(_completions ${_doc_out}/lexishift.bash ${_doc_out}/_lexishift ${_doc_out}/lexishift.fish)
  add_custom_command(OUTPUT ${_completions}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_doc_out}
    COMMAND lexishift --completion bash > ${_doc_out}/lexishift.bash
    COMMAND lexishift --completion zsh > ${_doc_out}/_lexishift
    COMMAND lexishift --completion fish > ${_doc_out}/lexishift.fish
    DEPENDS lexishift
    COMMENT "lexishift --completion: bash, zsh, fish")
  add_custom_target(lexishift_docs ALL DEPENDS ${_man} ${_completions})

  install(TARGETS lexishift RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${_doc_out}/lexishift.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
          RENAME lexishift)
  install(FILES ${_doc_out}/_lexishift DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
  install(FILES ${_doc_out}/lexishift.fish DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
  install(FILES README.md CHANGELOG.md docs/cli.md docs/rules.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/lexishift)
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/lexishift RENAME copyright)

  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Lexishift developers <lexishift@localhost>")
  set(CPACK_STRIP_FILES ON)
endif()

set(CPACK_PACKAGE_NAME lexishift)
set(CPACK_PACKAGE_VENDOR "The Lexishift developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "rename files through regular-expression rules")
set(CPACK_PACKAGE_DESCRIPTION
"lexishift renames files from the shell through ordered regular-expression
rules (a mask and a replacement each), with the rule language and engine of
the Lexishift plug-in for the Kelvane renamer. It previews every batch,
refuses a batch that would clash or write a broken name, goes through
temporary names for swaps and cycles, and keeps a journal so that an
interrupted batch is completed and an applied one undone. Names are matched
as Unicode characters (UTF-8, NFC).")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_CONTACT "lexishift@localhost")
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/packages)
include(CPack)
