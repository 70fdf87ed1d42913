# cmake -DOBJDUMP=objdump -DPROGRAM=file.exe -P CheckImports.cmake
# Fails when the program imports a DLL that does not come with Windows, so
# that TarnPro.exe runs alone, with no DLL beside it.
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE dump RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${PROGRAM} failed")
endif()
set(windows_dlls advapi32 bcrypt comctl32 comdlg32 crypt32 gdi32 gdiplus iphlpapi kernel32
    msvcrt ole32 oleaut32 rpcrt4 shell32 shlwapi user32 uxtheme version winhttp ws2_32)
string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${dump}")
if(NOT imports)
  message(FATAL_ERROR "no imports found in ${PROGRAM}")
endif()
foreach(line IN LISTS imports)
  string(REGEX REPLACE "DLL Name: (.+)\\.[dD][lL][lL]$" "\\1" dll "${line}")
  string(TOLOWER "${dll}" dll)
  if(NOT dll IN_LIST windows_dlls AND NOT dll MATCHES "^api-ms-win-")
    message(FATAL_ERROR "${PROGRAM} needs ${dll}.dll, which does not come with Windows")
  endif()
  message(STATUS "${dll}.dll")
endforeach()
