#pragma once

// The platform's side of the frame, each concern behind one interface whose POSIX and Windows
// sources CMake chooses (frame/os/*_posix.cpp, frame/os/*_windows.cpp).
#include "frame/os/file_identity.h"
#include "frame/os/file_io.h"
#include "frame/os/process.h"
#include "frame/os/terminal.h"
