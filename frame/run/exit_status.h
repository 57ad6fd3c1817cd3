#pragma once

namespace frame {

// What a run ends with; documented for users in the README.
enum class ExitStatus : int {
    success = 0,     // both files opened and closed without error
    usage = 1,       // not two or three arguments: the usage screen was shown
    cannotOpen = 2,  // a file could not be opened (or the output names the input)
    ioError = 3,     // reading the input, writing the output or closing a file failed
    noMemory = 4,    // the run's buffers could not be had: nothing was read or written
};

}  // namespace frame
