#pragma once

#include <cstdint>

#include "vision/base/serializer_cache.h"
#include "vision/base/variant.h"

namespace ostrel {

class Serializable;

// Base of every writer of Variant trees. Its cache lives as long as the stream, so an object an
// earlier write stored is written as a reference by later writes on the same stream.
class SerializerStream {
public:
    virtual ~SerializerStream();
    virtual void writeObject(Variant& tree) = 0;

    // Writes the record's composite.
    SerializerStream& operator<<(const Serializable& object);
    SerializerStream& operator<<(Variant& tree);

    SerializerCache& getCache() { return cache; }

protected:
    SerializerCache cache;
};

// Base of every reader of Variant trees. Reading is template-driven: the record describes its
// shape, the format fills it, the record takes its values from it.
class DeserializerStream {
public:
    enum LoadMode : std::int32_t {
        EmptyTemplate = 0,    // the record's toEmptyTemplate
        NoTemplate = 1,       // the stored data decides the shape
        CurrentValues = 2,    // the record's toCompositeData with a transient cache
        PreloadTemplate = 3,  // the record's toPreloadTemplate
    };

    virtual ~DeserializerStream();
    // True when the stream can be read (and, after a read, when nothing failed); false once the
    // input failed or held something malformed.
    virtual bool good() = 0;
    // Fills a template tree from the stream.
    virtual void readObject(Variant& target) = 0;

    // Reads one record. When the stream is no longer good after the read (missing, truncated or
    // malformed data) the record is left as it was.
    DeserializerStream& operator>>(Serializable& object);
    // Fills the template v and seeds the cache with the shared-object payloads it holds.
    DeserializerStream& operator>>(Variant& v);
    // Selects the load mode in the same expression as the read: stream(NoTemplate) >> record.
    DeserializerStream& operator()(LoadMode loadMode);

    SerializerCache& getCache() { return cache; }
    LoadMode loadMode() const { return mode; }
    // Records every shared-object payload of a read tree, so handles resolve in any order.
    void initializeCache(const Variant& tree);

protected:
    SerializerCache cache;
    LoadMode mode = CurrentValues;
};

}  // namespace ostrel
