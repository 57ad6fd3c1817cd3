# The distribution's emscripten, wherever `emcc` on the PATH leads: its own toolchain file.
find_program(SEVRAK_EMCC emcc REQUIRED)
file(REAL_PATH ${SEVRAK_EMCC} emcc_path)
get_filename_component(emscripten_root ${emcc_path} DIRECTORY)
include(${emscripten_root}/cmake/Modules/Platform/Emscripten.cmake)
