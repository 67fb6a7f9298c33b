#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <TooN/TooN.h>
#include <TooN/se3.h>

namespace ostrel {

class SerializerCache;
class Serializable;

// Holds a record for code that stores records behind an indirection. Nothing in the engine
// implements it yet; Variant accepts one wherever it accepts a record.
class CachingContainer {
public:
    virtual ~CachingContainer() = default;
    // The record that reading fills.
    virtual Serializable& objectToFill() = 0;
    // The record that writing reads.
    virtual const Serializable& objectToRead() const = 0;
};

// The dynamically typed value tree every stored vision record passes through. Primitives live
// inline; strings, blobs, arrays, composites and handles keep their payload in a holder that
// copies share, so copying a Variant is cheap and shallow. `operator<<` is the deep copy that
// readers use to instantiate templates.
//
// A tree built with a transient cache is a template: it has the record's shape (member names,
// tags, and for arrays and handles a base template of one element) without its bulk data.
class Variant {
public:
    // The tag values are the ASCII letters the stored formats use. Any other value behaves as
    // Null everywhere.
    enum Type : std::uint32_t {
        Array = 0x41,      // 'A'
        Bool = 0x42,       // 'B'
        Composite = 0x43,  // 'C'
        Double = 0x44,     // 'D'
        Float = 0x46,      // 'F'
        Handle = 0x48,     // 'H'
        Int = 0x49,        // 'I'
        Null = 0x4E,       // 'N'
        Blob = 0x4F,       // 'O'
        String = 0x53,     // 'S'
        UInt = 0x55,       // 'U'
    };

    struct ReferenceHolder;
    using Members = std::map<std::string, Variant>;
    using Elements = std::vector<Variant>;
    using Bytes = std::vector<unsigned char>;
    using HandlePair = std::pair<unsigned int, std::vector<Variant>>;

    // Maps a value type onto trees: `VfromT(const T&, Variant&, SerializerCache&)` writes,
    // `TfromV(Variant&, T&, SerializerCache&)` reads back. Defined in variant_convert.h.
    template <typename T, typename Enable = void>
    struct Convert;

    Variant() = default;
    Variant(int value);
    Variant(unsigned int value);
    Variant(bool value);
    Variant(float value);
    Variant(double value);
    Variant(const std::string& value);
    // Without it a string literal would silently become a Bool.
    Variant(const char* value);
    Variant(const Members& members);
    Variant(Members&& members);

    // Float vectors and matrices are stored with double elements; double matrices keep single
    // precision (each element is rounded to float first).
    template <int N, typename P>
    Variant(const TooN::Vector<N, P>& vector);
    template <int R, int C, typename P>
    Variant(const TooN::Matrix<R, C, P>& matrix);
    Variant(const TooN::SE3<float>& transform);

    Type type() const { return type_; }
    // Sets the tag and gives the Variant a fresh empty holder; other Variants that shared the old
    // holder keep it.
    void setType(Type type);

    // The value when the tag is exactly T's tag, else zero, false or the empty string. TooN
    // vectors and matrices read the first elements of the array (missing or non-double elements
    // read as 0); SE3 needs the members "rotation" and "translation" (std::out_of_range otherwise).
    template <typename T>
    T as() const;

    // The holder's containers, whatever the tag. A Variant without a holder reads as empty; the
    // non-const forms give it an empty holder first, so what the caller writes is kept here.
    Elements& asArray();
    const Elements& asArray() const;
    Members& asComposite();
    const Members& asComposite() const;
    // (object index, payload list) of a handle; the payload list is the element vector.
    std::pair<unsigned int&, Elements&> asHandle();
    std::pair<const unsigned int&, const Elements&> asHandle() const;
    Bytes& asBlob();
    const Bytes& asBlob() const;

    // The template of one array element or of a handle's payload; null when absent.
    std::shared_ptr<Variant> baseTemplate() const;
    // Gives the holder a new base template: the Variant form of a default T.
    template <typename T>
    void setBaseTemplate(SerializerCache& cache);

    // Deep template copy of src into this Variant. Arrays that carry a base template stay empty;
    // handles keep only their base template; the source's own cache is never copied.
    Variant& operator<<(const Variant& src);

    // Record bridge. copyTo fills the record from a composite (using this Variant's own cache when
    // it has one); copyFrom makes this Variant the record's composite.
    void copyTo(Serializable& object, SerializerCache& given);
    void copyFrom(const Serializable& object, SerializerCache& cache);
    void copyTo(CachingContainer& container, SerializerCache& given);
    void copyFrom(const CachingContainer& container, SerializerCache& cache);
    // For a handle: the shared instance the cache holds or builds for its index; otherwise p is
    // left as it is.
    void dereference(std::shared_ptr<Serializable>& p, SerializerCache& cache) const;

    // Serializer cache helpers used by the shared-object converter.
    static unsigned int requestIndexFromCache(const void* address, SerializerCache& cache);
    bool isCached(const HandlePair& pair, const SerializerCache& cache) const;
    void updateCache(const HandlePair& pair, SerializerCache& cache) const;
    static bool isTransient(const SerializerCache& cache);
    void setCache(const SerializerCache& source);
    bool hasOwnCache() const;

    // "1"/"0" for bools, default stream formatting for numbers, the characters of a string, ""
    // for everything else.
    std::string toString() const;
    // Payload bytes of a primitive tag, 0 for the others.
    static int sizeOf(Type type);

private:
    template <typename T>
    T primitive(Type expected) const;
    void setPrimitive(Type type, const void* bytes, std::size_t size);
    ReferenceHolder& ensureHolder();
    template <typename T>
    void setVectorElements(const T* values, int count);
    template <int C, typename P>
    static TooN::Vector<C, P> readVector(const Variant& array, bool roundToFloat);

    std::uint64_t value_ = 0;
    std::shared_ptr<ReferenceHolder> holder_;
    Type type_ = Null;
};

struct Variant::ReferenceHolder {
    Members members;
    Bytes bytes;
    unsigned int index = 0;
    Elements elements;
    std::shared_ptr<Variant> baseTemplate;
    std::shared_ptr<SerializerCache> cache;
};

// ---- typed reads ------------------------------------------------------------------------------

template <typename T>
T Variant::primitive(Type expected) const {
    T result{};
    if (type_ == expected) {
        static_assert(sizeof(T) <= sizeof(value_));
        std::memcpy(&result, &value_, sizeof(T));
    }
    return result;
}

template <>
inline int Variant::as<int>() const { return primitive<int>(Int); }
template <>
inline unsigned int Variant::as<unsigned int>() const { return primitive<unsigned int>(UInt); }
template <>
inline bool Variant::as<bool>() const { return primitive<unsigned char>(Bool) != 0; }
template <>
inline float Variant::as<float>() const { return primitive<float>(Float); }
template <>
inline double Variant::as<double>() const { return primitive<double>(Double); }
template <>
std::string Variant::as<std::string>() const;
template <>
TooN::SE3<float> Variant::as<TooN::SE3<float>>() const;

namespace detail {
// Re-orthonormalises a stored rotation the way TooN's SO3 does when built from a matrix (rows
// normalised and made orthogonal in order). A matrix that yields no right-handed rotation
// (degenerate, non-finite or mirrored) gives the identity instead of tripping TooN's assertion.
TooN::SO3<float> rotationFromStored(const TooN::Matrix<3, 3, float>& stored);

template <typename T>
struct IsTooNVector : std::false_type {};
template <int N, typename P>
struct IsTooNVector<TooN::Vector<N, P>> : std::true_type {};
template <typename T>
struct IsTooNMatrix : std::false_type {};
template <int R, int C, typename P>
struct IsTooNMatrix<TooN::Matrix<R, C, P>> : std::true_type {};
template <typename T>
struct TooNShape;
template <int N, typename P>
struct TooNShape<TooN::Vector<N, P>> {
    static constexpr int size = N;
    using Precision = P;
};
template <int R, int C, typename P>
struct TooNShape<TooN::Matrix<R, C, P>> {
    static constexpr int rows = R, cols = C;
    using Precision = P;
};
template <typename T>
struct IsPair : std::false_type {};
template <typename A, typename B>
struct IsPair<std::pair<A, B>> : std::true_type {};
template <typename T>
struct IsStdArray : std::false_type {};
template <typename T, std::size_t N>
struct IsStdArray<std::array<T, N>> : std::true_type {};

// The value a new element starts from: zero. TooN's vectors and matrices leave their elements
// uninitialised when default-constructed, also inside pairs and arrays, so they are zeroed here.
template <typename T>
T defaultValue() {
    if constexpr (IsTooNVector<T>::value || IsTooNMatrix<T>::value) {
        T value = TooN::Zeros;
        return value;
    } else if constexpr (IsPair<T>::value) {
        return T(defaultValue<typename T::first_type>(), defaultValue<typename T::second_type>());
    } else if constexpr (IsStdArray<T>::value) {
        T value{};
        for (auto& item : value) item = defaultValue<typename T::value_type>();
        return value;
    } else {
        return T{};
    }
}
}  // namespace detail

template <int C, typename P>
TooN::Vector<C, P> Variant::readVector(const Variant& array, bool roundToFloat) {
    TooN::Vector<C, P> result = TooN::Zeros;
    const Elements& elements = array.asArray();
    const int available = static_cast<int>(std::min<std::size_t>(elements.size(), C));
    for (int i = 0; i < available; ++i) {
        const double value = elements[i].as<double>();
        result[i] = roundToFloat ? static_cast<P>(static_cast<float>(value)) : static_cast<P>(value);
    }
    return result;
}

template <typename T>
T Variant::as() const {
    if constexpr (detail::IsTooNVector<T>::value) {
        using Shape = detail::TooNShape<T>;
        return readVector<Shape::size, typename Shape::Precision>(*this, false);
    } else if constexpr (detail::IsTooNMatrix<T>::value) {
        using Shape = detail::TooNShape<T>;
        using P = typename Shape::Precision;
        T result = TooN::Zeros;
        const Elements& rows = asArray();
        const int available = static_cast<int>(std::min<std::size_t>(rows.size(), Shape::rows));
        for (int i = 0; i < available; ++i)
            result[i] = readVector<Shape::cols, P>(rows[i], std::is_same_v<P, double>);
        return result;
    } else {
        static_assert(sizeof(T) == 0, "Variant::as has no reading for this type");
    }
}

// ---- TooN construction ------------------------------------------------------------------------

template <typename T>
void Variant::setVectorElements(const T* values, int count) {
    setType(Array);
    Elements& elements = holder_->elements;
    elements.reserve(count);
    for (int i = 0; i < count; ++i) elements.emplace_back(static_cast<double>(values[i]));
}

template <int N, typename P>
Variant::Variant(const TooN::Vector<N, P>& vector) {
    P values[N];
    for (int i = 0; i < N; ++i) values[i] = vector[i];
    setVectorElements(values, N);
}

template <int R, int C, typename P>
Variant::Variant(const TooN::Matrix<R, C, P>& matrix) {
    setType(Array);
    holder_->elements.reserve(R);
    for (int r = 0; r < R; ++r) {
        double row[C];
        for (int c = 0; c < C; ++c) {
            // Double matrices are kept at single precision in the stored forms.
            row[c] = std::is_same_v<P, double> ? static_cast<double>(static_cast<float>(matrix[r][c]))
                                               : static_cast<double>(matrix[r][c]);
        }
        Variant rowVariant;
        rowVariant.setVectorElements(row, C);
        holder_->elements.push_back(std::move(rowVariant));
    }
}

}  // namespace ostrel
