#pragma once

namespace gameplay {

// The intrusive reference count of the engine's shared objects (scenes, nodes, meshes, models,
// materials, effects, textures, animations, ...). A new object carries one reference for its
// creator; whoever attaches it to another object or a container adds one, and whoever holds a
// reference gives it back with release(). The last release deletes the object through its
// virtual destructor, so such objects live on the heap and are never deleted directly.
//
// Threads: the count is a plain integer; every reference operation on an engine object runs
// on the render thread.
class Ref {
public:
    void addRef();
    // Gives one reference back; the last one deletes the object. Never on a null object.
    void release();
    unsigned int getRefCount() const;

protected:
    // Count 1.
    Ref();
    // Count 1: a copy is a new object with its own creator.
    Ref(const Ref& copy);
    // Keeps the count: the references are to this object, not to its value.
    Ref& operator=(const Ref& copy);
    virtual ~Ref();

private:
    unsigned int _refCount;
};

}  // namespace gameplay
