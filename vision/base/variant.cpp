#include "vision/base/variant.h"

#include <locale>
#include <sstream>
#include <stdexcept>

#include "vision/base/serializable.h"
#include "vision/base/serializer_cache.h"

namespace ostrel {

namespace {
const Variant::Elements kNoElements;
const Variant::Members kNoMembers;
const Variant::Bytes kNoBytes;
const unsigned int kNoIndex = 0;
}  // namespace

Variant::Variant(int value) { setPrimitive(Int, &value, sizeof value); }
Variant::Variant(unsigned int value) { setPrimitive(UInt, &value, sizeof value); }
Variant::Variant(bool value) {
    const unsigned char byte = value ? 1 : 0;
    setPrimitive(Bool, &byte, 1);
}
Variant::Variant(float value) { setPrimitive(Float, &value, sizeof value); }
Variant::Variant(double value) { setPrimitive(Double, &value, sizeof value); }

Variant::Variant(const std::string& value) {
    setType(String);
    holder_->bytes.assign(value.begin(), value.end());
}

Variant::Variant(const char* value) : Variant(std::string(value ? value : "")) {}

Variant::Variant(const Members& members) {
    setType(Composite);
    holder_->members = members;
}

Variant::Variant(Members&& members) {
    setType(Composite);
    holder_->members = std::move(members);
}

Variant::Variant(const TooN::SE3<float>& transform) {
    setType(Composite);
    holder_->members["rotation"] = Variant(transform.get_rotation().get_matrix());
    holder_->members["translation"] = Variant(transform.get_translation());
}

void Variant::setPrimitive(Type type, const void* bytes, std::size_t size) {
    value_ = 0;
    std::memcpy(&value_, bytes, size);
    type_ = type;
}

void Variant::setType(Type type) {
    type_ = type;
    holder_ = std::make_shared<ReferenceHolder>();
}

Variant::ReferenceHolder& Variant::ensureHolder() {
    if (!holder_) holder_ = std::make_shared<ReferenceHolder>();
    return *holder_;
}

template <>
std::string Variant::as<std::string>() const {
    if (type_ != String || !holder_) return std::string();
    return std::string(holder_->bytes.begin(), holder_->bytes.end());
}

template <>
TooN::SE3<float> Variant::as<TooN::SE3<float>>() const {
    const Members& members = asComposite();
    const Variant& rotation = members.at("rotation");
    const Variant& translation = members.at("translation");
    TooN::SE3<float> result;
    result.get_rotation() = detail::rotationFromStored(rotation.as<TooN::Matrix<3, 3, float>>());
    result.get_translation() = translation.as<TooN::Vector<3, float>>();
    return result;
}

TooN::SO3<float> detail::rotationFromStored(const TooN::Matrix<3, 3, float>& stored) {
    // The same steps, in the same order, as SO3's own coerce, so the check below predicts
    // exactly what SO3 will compute from `stored`.
    TooN::Matrix<3, 3, float> m = stored;
    m[0] = TooN::unit(m[0]);
    m[1] -= m[0] * (m[0] * m[1]);
    m[1] = TooN::unit(m[1]);
    m[2] -= m[0] * (m[0] * m[2]);
    m[2] -= m[1] * (m[1] * m[2]);
    m[2] = TooN::unit(m[2]);
    const float handedness = (m[0] ^ m[1]) * m[2];
    if (!(handedness > 0)) return TooN::SO3<float>();
    return TooN::SO3<float>(stored);
}

Variant::Elements& Variant::asArray() { return ensureHolder().elements; }
const Variant::Elements& Variant::asArray() const { return holder_ ? holder_->elements : kNoElements; }
Variant::Members& Variant::asComposite() { return ensureHolder().members; }
const Variant::Members& Variant::asComposite() const {
    return holder_ ? holder_->members : kNoMembers;
}
std::pair<unsigned int&, Variant::Elements&> Variant::asHandle() {
    ReferenceHolder& holder = ensureHolder();
    return {holder.index, holder.elements};
}
std::pair<const unsigned int&, const Variant::Elements&> Variant::asHandle() const {
    if (!holder_) return {kNoIndex, kNoElements};
    return {holder_->index, holder_->elements};
}
Variant::Bytes& Variant::asBlob() { return ensureHolder().bytes; }
const Variant::Bytes& Variant::asBlob() const { return holder_ ? holder_->bytes : kNoBytes; }

std::shared_ptr<Variant> Variant::baseTemplate() const {
    return holder_ ? holder_->baseTemplate : nullptr;
}

Variant& Variant::operator<<(const Variant& src) {
    // Keeps the source's holder alive when src is this Variant or shares its holder.
    const Variant source = src;
    switch (source.type_) {
        case Bool:
        case Double:
        case Float:
        case Int:
        case UInt:
            std::memcpy(&value_, &source.value_, static_cast<std::size_t>(sizeOf(source.type_)));
            break;
        case Composite:
            setType(Composite);
            for (const auto& [name, member] : source.asComposite()) holder_->members[name] << member;
            break;
        case Array:
            setType(Array);
            if (auto base = source.baseTemplate()) {
                holder_->baseTemplate = std::move(base);
            } else {
                const Elements& elements = source.asArray();
                holder_->elements.reserve(elements.size());
                for (const Variant& element : elements) {
                    Variant copy;
                    copy << element;
                    holder_->elements.push_back(std::move(copy));
                }
            }
            break;
        case Handle:
            setType(Handle);
            holder_->baseTemplate = source.baseTemplate();
            break;
        case Blob:
        case String:
            setType(source.type_);
            holder_->bytes = source.asBlob();
            break;
        default:
            break;
    }
    type_ = source.type_;
    return *this;
}

void Variant::copyTo(Serializable& object, SerializerCache& given) {
    if (type_ != Composite) return;
    ReferenceHolder& holder = ensureHolder();
    // Keeps the cache alive should the record replace this Variant's holder.
    const std::shared_ptr<SerializerCache> own = holder.cache;
    object.fromCompositeData(holder.members, own ? *own : given);
}

void Variant::copyFrom(const Serializable& object, SerializerCache& cache) {
    setType(Composite);
    object.toCompositeData(holder_->members, cache);
}

void Variant::copyTo(CachingContainer& container, SerializerCache& given) {
    copyTo(container.objectToFill(), given);
}

void Variant::copyFrom(const CachingContainer& container, SerializerCache& cache) {
    copyFrom(container.objectToRead(), cache);
}

void Variant::dereference(std::shared_ptr<Serializable>& p, SerializerCache& cache) const {
    if (type_ != Handle) return;
    cache.getObjectInstance(asHandle().first, p);
}

unsigned int Variant::requestIndexFromCache(const void* address, SerializerCache& cache) {
    return cache.requestCacheIndex(reinterpret_cast<std::uintptr_t>(address));
}

bool Variant::isCached(const HandlePair& pair, const SerializerCache& cache) const {
    return cache.isTransient() || cache.contains(pair.first);
}

void Variant::updateCache(const HandlePair& pair, SerializerCache& cache) const {
    cache.insert(pair.first, *this);
}

bool Variant::isTransient(const SerializerCache& cache) { return cache.isTransient(); }

void Variant::setCache(const SerializerCache& source) {
    ensureHolder().cache = std::make_shared<SerializerCache>(source);
}

bool Variant::hasOwnCache() const { return holder_ && holder_->cache; }

std::string Variant::toString() const {
    std::ostringstream text;
    // Stored text must not depend on the process locale.
    text.imbue(std::locale::classic());
    switch (type_) {
        case Bool:
            return as<bool>() ? "1" : "0";
        case Double:
            text << as<double>();
            break;
        case Float:
            text << as<float>();
            break;
        case Int:
            text << as<int>();
            break;
        case UInt:
            text << as<unsigned int>();
            break;
        case String:
            return as<std::string>();
        default:
            return std::string();
    }
    return text.str();
}

int Variant::sizeOf(Type type) {
    switch (type) {
        case Bool:
            return 1;
        case Double:
            return 8;
        case Float:
        case Int:
        case UInt:
            return 4;
        default:
            return 0;
    }
}

}  // namespace ostrel
