#pragma once

// Peak heap use of a benchmark program. Linking norvaso_bench_heap_peak replaces the global
// allocation functions of the whole program, so every allocation is counted (by its usable size).
namespace norvaso::bench {

// Starts a new peak at the bytes live now and returns them: measure a step as
// `before = restartHeapPeak(); step(); heapPeak() - before`.
long long restartHeapPeak();
// The most bytes live at once since the last restart.
long long heapPeak();

}  // namespace norvaso::bench
