// ThreadSanitizer's view of the driver. Mesa and LLVM are not instrumented: their atomics and
// futexes publish what their mutexes guard without ThreadSanitizer seeing it (LLVM's lazily made
// statics, first used when several threads compile shaders at once), so it reports races inside
// them that are none. Races with a frame of the driver are left out; ours, wholly in instrumented
// code, are still reported. Linked into every GPU test binary through the testing library.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libLLVM\n"
           "race:libgallium\n"
           "race:_dri.so\n"
           "race:libEGL_mesa\n"
           "race:libglapi\n";
}

// LeakSanitizer's view of the driver: Mesa's software rasteriser keeps one block from drawing a
// program whose fragment shader reads none of the vertex shader's outputs (the engine's picking
// technique over a lit vertex shader), never freed up to the process's end. Only blocks that the
// driver allocated itself are left out.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:_dri.so\n";
}
