# The Windows-only layer (platform/win32) and its test, cross-compiled with
# MinGW-w64 as part of the build and run under Wine by tst_win32_wine. Where
# the toolchain or Wine is missing (scripts/install-deps installs both), the
# test is skipped and says why.
find_program(QUORRIN_MINGW_CXX x86_64-w64-mingw32-g++-posix)
find_program(QUORRIN_WINE64 wine64 HINTS /usr/lib/wine)
find_program(QUORRIN_WINESERVER NAMES wineserver64 wineserver HINTS /usr/lib/wine)

if(QUORRIN_MINGW_CXX AND QUORRIN_WINE64 AND QUORRIN_WINESERVER)
  include(ExternalProject)
  set(cross_dir ${CMAKE_CURRENT_BINARY_DIR}/win32)
  ExternalProject_Add(quorrin_win32_cross
    SOURCE_DIR ${PROJECT_SOURCE_DIR}/tests/win32
    BINARY_DIR ${cross_dir}
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64.cmake
               -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE} -DQUORRIN_WERROR=${QUORRIN_WERROR}
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${cross_dir}/tst_win32.exe)
  add_test(NAME tst_win32_wine
    COMMAND sh ${PROJECT_SOURCE_DIR}/tests/win32/run-under-wine.sh ${QUORRIN_WINE64} ${QUORRIN_WINESERVER}
            ${cross_dir}/tst_win32.exe ${CMAKE_CURRENT_BINARY_DIR}/win32-run)
else()
  add_test(NAME tst_win32_wine
    COMMAND sh -c "echo 'tst_win32_wine skipped: no MinGW-w64 (g++-mingw-w64-x86-64-posix) or no Wine (wine64); scripts/install-deps installs both'; exit 77")
  set_tests_properties(tst_win32_wine PROPERTIES SKIP_RETURN_CODE 77)
endif()
set_tests_properties(tst_win32_wine PROPERTIES TIMEOUT 300)
