// A module with a thread-local block of its own, loaded with dlopen by the leak-check test: its
// block is made by the C library on a thread's first access, from malloc, as a GL driver's are.
extern "C" __attribute__((visibility("default"))) char* norvasoTestThreadBlock() {
    static thread_local char block[24];
    return block;
}
