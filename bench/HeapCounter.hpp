#pragma once

#include <cstddef>

// Live and peak heap bytes of the process (every operator new and delete), for the memory
// figures of the benchmarks that link HeapCounter.cpp.
namespace bench {

std::size_t liveHeapBytes();
std::size_t peakHeapBytes();
// Starts a new peak from the current live bytes.
void resetHeapPeak();

}  // namespace bench
