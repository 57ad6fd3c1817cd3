# The distribution's emscripten, wherever `emcc` on the PATH leads: its own toolchain file.
find_program(SEVRAK_EMCC emcc REQUIRED)
file(REAL_PATH ${SEVRAK_EMCC} emcc_path)
get_filename_component(emscripten_root ${emcc_path} DIRECTORY)
include(${emscripten_root}/cmake/Modules/Platform/Emscripten.cmake)

# WebAssembly's 16-byte vectors, with the SSE2 intrinsics mapped onto them: the frame's searches and
# line ends take their 16-byte paths in the page as on x86-64 (SEVRAK_PORTABLE still turns them
# off). On 100 MB in headless Chromium the programs' own code took 0.25 s to PGN without them, 0.13-
# 0.14 s with them (the page's timers). Every current browser has them.
set(CMAKE_CXX_FLAGS_INIT "-msimd128 -msse2")
