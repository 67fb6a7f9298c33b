#pragma once

#include "vision/base/read_write_guard.h"

namespace ostrel {

// Gives a shared record (a map, a map collection) its own re-entrant reader/writer guard and the
// two holders through which every other thread reaches it. A holder takes the guard when it is
// made and gives it back when it is destroyed, also when its scope is left by an exception; it
// lives on the stack of the function that uses it and is neither copied nor handed on.
template <typename Owner>
class ReadWriteAccess : public ReadWriteInternal {
public:
    // Shared access: waits while another thread writes.
    class Reader {
    public:
        explicit Reader(const ReadWriteAccess& guarded) : guard_(&guarded) { guard_->addReader(); }
        virtual ~Reader() { guard_->removeReader(); }
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;

    protected:
        const Owner& owner() const { return static_cast<const Owner&>(*guard_); }
        // A reader may set the few flags that are atomics (see the owner); everything else it
        // only reads.
        Owner& sharedOwner() const { return const_cast<Owner&>(owner()); }

        const ReadWriteAccess* guard_;
    };

    // Exclusive access: waits until no other thread reads or writes. A thread that already
    // reads may write as long as no other thread reads.
    class Writer {
    public:
        explicit Writer(ReadWriteAccess& guarded) : guard_(&guarded) { guard_->addWriter(); }
        virtual ~Writer() { guard_->removeWriter(); }
        Writer(const Writer&) = delete;
        Writer& operator=(const Writer&) = delete;

    protected:
        Owner& owner() const { return static_cast<Owner&>(*guard_); }

        ReadWriteAccess* guard_;
    };
};

}  // namespace ostrel
