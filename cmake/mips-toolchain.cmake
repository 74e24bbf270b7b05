# Cross toolchain for the loader: big-endian MIPS32 Release 2, freestanding.
# The prefix follows the usual embedded convention and can be overridden
# with CROSS_COMPILE (environment or cache variable).
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR mips)

if(NOT DEFINED CROSS_COMPILE)
  if(DEFINED ENV{CROSS_COMPILE})
    set(CROSS_COMPILE "$ENV{CROSS_COMPILE}")
  else()
    set(CROSS_COMPILE "mips-linux-gnu-")
  endif()
endif()
set(CROSS_COMPILE "${CROSS_COMPILE}" CACHE STRING "Prefix of the cross toolchain")

set(CMAKE_C_COMPILER "${CROSS_COMPILE}gcc")
set(CMAKE_CXX_COMPILER "${CROSS_COMPILE}g++")
set(CMAKE_ASM_COMPILER "${CROSS_COMPILE}gcc")
set(CMAKE_LINKER "${CROSS_COMPILE}ld")
set(CMAKE_OBJCOPY "${CROSS_COMPILE}objcopy")
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
