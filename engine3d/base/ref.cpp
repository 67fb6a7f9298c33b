#include "engine3d/base/ref.h"

namespace gameplay {

Ref::Ref() : _refCount(1) {}

Ref::Ref(const Ref&) : _refCount(1) {}

Ref& Ref::operator=(const Ref&) { return *this; }

Ref::~Ref() = default;

void Ref::addRef() { ++_refCount; }

void Ref::release() {
    if (--_refCount == 0) delete this;
}

unsigned int Ref::getRefCount() const { return _refCount; }

}  // namespace gameplay
