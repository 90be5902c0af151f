# Makes the deployed folder OUT from the program EXE, the Windows Qt in
# QT_DIR, MinGW's DLLs (MINGW_DLLS) and Qt's translations (TRANSLATIONS),
# with the code stripped of its symbols. Run by CMake's -P.
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})

set(files ${EXE} ${MINGW_DLLS})
foreach(module Core Gui Widgets Network Sql)
  list(APPEND files ${QT_DIR}/bin/Qt6${module}.dll)
endforeach()
file(COPY ${files} DESTINATION ${OUT})

# The windows platform and the offscreen one (for runs without a display),
# the journal's SQLite driver, the banner's GIF reader, the native style.
foreach(plugin platforms/qwindows platforms/qoffscreen sqldrivers/qsqlite imageformats/qgif
        styles/qwindowsvistastyle)
  get_filename_component(kind ${plugin} DIRECTORY)
  file(COPY ${QT_DIR}/plugins/${plugin}.dll DESTINATION ${OUT}/plugins/${kind})
endforeach()
file(COPY ${TRANSLATIONS} DESTINATION ${OUT}/translations)
# Qt finds its plugins and translations beside the program.
file(WRITE ${OUT}/qt.conf "[Paths]\nPrefix = .\n")

file(GLOB_RECURSE code ${OUT}/*.exe ${OUT}/*.dll)
execute_process(COMMAND ${STRIP} --strip-unneeded ${code} COMMAND_ERROR_IS_FATAL ANY)
