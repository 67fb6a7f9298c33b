#pragma once

namespace norvaso::sdk {

// An untyped pointer that platform renderers keep in ring buffers. The handle does not own
// what it points to; a derived handle that does frees it in its own destructor.
class Handle {
public:
    explicit Handle(void* pointer) : pointer_(pointer) {}
    virtual ~Handle() = default;

    void* get() const { return pointer_; }

private:
    void* pointer_;
};

}  // namespace norvaso::sdk
