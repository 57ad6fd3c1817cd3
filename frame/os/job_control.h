#pragma once

#include <atomic>
#include <cstdint>

namespace frame {

// How many times the process has gone on after a stop (Ctrl-Z, then fg or bg), counted from the
// first call on, so that a run's rate can leave the stopped time out. Where the platform has no
// job control the count stays 0.
const std::atomic<std::uint64_t>& watchContinues();

}  // namespace frame
