# The Windows client's run time: the Windows Qt it was built against and
# MinGW's DLLs, for the tests under Wine and for the deployed folder.
#   QUORRIN_WINDOWS_QT_DIR     the Windows Qt's prefix
#   QUORRIN_MINGW_DLLS         MinGW's run-time DLLs the program loads (paths)
#   QUORRIN_WINDOWS_DLL_DIRS   the folders of all the DLLs above
#   QUORRIN_QT_TRANSLATIONS    Qt's own Chinese texts (the host's, the same Qt version)
get_filename_component(QUORRIN_WINDOWS_QT_DIR "${Qt6_DIR}/../../.." ABSOLUTE)

set(QUORRIN_MINGW_DLLS)
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    message(FATAL_ERROR "MinGW's ${dll} not found (g++-mingw-w64-x86-64-posix installs it)")
  endif()
  list(APPEND QUORRIN_MINGW_DLLS ${path})
endforeach()

set(QUORRIN_WINDOWS_DLL_DIRS ${QUORRIN_WINDOWS_QT_DIR}/bin)
foreach(path ${QUORRIN_MINGW_DLLS})
  get_filename_component(dir ${path} DIRECTORY)
  list(APPEND QUORRIN_WINDOWS_DLL_DIRS ${dir})
endforeach()
list(REMOVE_DUPLICATES QUORRIN_WINDOWS_DLL_DIRS)

set(QUORRIN_QT_TRANSLATIONS /usr/share/qt6/translations/qtbase_zh_CN.qm)
if(NOT EXISTS ${QUORRIN_QT_TRANSLATIONS})
  message(FATAL_ERROR "${QUORRIN_QT_TRANSLATIONS} not found (qt6-translations-l10n installs it)")
endif()
