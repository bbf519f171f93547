# The TAPI boundary: types and constants (header only), the structure-filling
# helper and the ANSI/UTF-16 conversion of each platform.
set(zk2_tapi_sources tapi_struct.cpp)
zk2_platform_sources(zk2_tapi_sources codepage)
if(WIN32)
  # Proves at compile time that our boundary matches the Windows SDK.
  list(APPEND zk2_tapi_sources tapi_sdk_check_win32.cpp)
endif()
target_sources(zk2_tapi PRIVATE ${zk2_tapi_sources})
