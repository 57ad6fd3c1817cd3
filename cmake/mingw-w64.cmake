# Cross-compiling the programs for 64-bit Windows with MinGW-w64 (Debian's g++-mingw-w64-x86-64).
# The POSIX thread model gives the standard library its threads; winpthread is linked in
# statically with everything else.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# One self-contained, stripped .exe each: no runtime DLLs to ship beside it, no debug sections.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -s")
