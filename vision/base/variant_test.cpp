#include "vision/base/variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "vision/base/serializer_cache.h"
#include "vision/base/test_records.h"
#include "vision/base/variant_convert.h"

namespace ostrel {
namespace {

using testing::Leaf;

struct Anchored : testing::FieldRecord<Anchored> {
    std::shared_ptr<Leaf> anchor;
    template <typename F>
    void fields(F&& visit) {
        visit("anchor", anchor);
    }
};

TEST(VariantTest, TypedReadsNeedTheExactTag) {
    const Variant f(1.5f), d(2.5), i(-3), u(7u), b(true), s(std::string("abc")), n;
    EXPECT_EQ(f.as<float>(), 1.5f);
    EXPECT_EQ(f.as<double>(), 0.0);  // no conversion between numeric tags
    EXPECT_EQ(d.as<double>(), 2.5);
    EXPECT_EQ(d.as<float>(), 0.0f);
    EXPECT_EQ(i.as<int>(), -3);
    EXPECT_EQ(i.as<unsigned int>(), 0u);
    EXPECT_EQ(u.as<unsigned int>(), 7u);
    EXPECT_EQ(u.as<int>(), 0);
    EXPECT_TRUE(b.as<bool>());
    EXPECT_FALSE(i.as<bool>());
    EXPECT_EQ(s.as<std::string>(), "abc");
    EXPECT_EQ(i.as<std::string>(), "");
    EXPECT_EQ(n.type(), Variant::Null);
    EXPECT_EQ(Variant("text").type(), Variant::String);  // not a Bool
}

TEST(VariantTest, ToStringAndSizeOf) {
    Variant array;
    array.setType(Variant::Array);
    const struct {
        Variant value;
        const char* text;
    } cases[] = {
        {Variant(true), "1"},        {Variant(false), "0"},  {Variant(0.1), "0.1"},
        {Variant(1.0 / 3.0), "0.333333"}, {Variant(1.5f), "1.5"}, {Variant(-3), "-3"},
        {Variant(4000000000u), "4000000000"}, {Variant(std::string("s t")), "s t"},
        {array, ""},                 {Variant(), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value.toString(), c.text) << c.text;

    const std::pair<Variant::Type, int> sizes[] = {
        {Variant::Bool, 1}, {Variant::Double, 8}, {Variant::Float, 4},   {Variant::Int, 4},
        {Variant::UInt, 4}, {Variant::String, 0}, {Variant::Array, 0},   {Variant::Null, 0},
        {Variant::Blob, 0}, {Variant::Handle, 0}, {static_cast<Variant::Type>('Z'), 0},
    };
    for (const auto& [type, size] : sizes) EXPECT_EQ(Variant::sizeOf(type), size) << char(type);
}

TEST(VariantTest, CopiesShareHoldersAndSetTypeDetaches) {
    Variant a;
    a.setType(Variant::Array);
    a.asArray().push_back(Variant(1));
    Variant b = a;
    b.asArray().push_back(Variant(2));
    EXPECT_EQ(a.asArray().size(), 2u);  // shallow
    b.setType(Variant::Array);
    EXPECT_TRUE(b.asArray().empty());
    EXPECT_EQ(a.asArray().size(), 2u);
}

TEST(VariantTest, AccessorsWithoutHolderAreEmpty) {
    const Variant constant(5);
    EXPECT_TRUE(constant.asArray().empty());
    EXPECT_TRUE(constant.asComposite().empty());
    EXPECT_TRUE(constant.asBlob().empty());
    EXPECT_EQ(constant.asHandle().first, 0u);
    EXPECT_TRUE(constant.asHandle().second.empty());
    EXPECT_EQ(constant.baseTemplate(), nullptr);
    EXPECT_FALSE(constant.hasOwnCache());

    // The mutable forms keep what is written in this Variant only.
    Variant first, second;
    first.asArray().push_back(Variant(1));
    EXPECT_EQ(first.type(), Variant::Null);
    EXPECT_EQ(first.asArray().size(), 1u);
    EXPECT_TRUE(second.asArray().empty());
}

TEST(VariantTest, DeepTemplateCopy) {
    Variant withBase;
    withBase.setType(Variant::Array);
    withBase.asArray() = {Variant(1), Variant(2), Variant(3)};
    Variant plain = withBase;
    plain.setType(Variant::Array);
    plain.asArray() = {Variant(1), Variant(std::string("x")), Variant(Variant::Members{{"k", Variant(2.0)}})};
    withBase.setBaseTemplate<int>(*std::make_unique<SerializerCache>());

    Variant copy;
    copy << withBase;
    EXPECT_EQ(copy.type(), Variant::Array);
    EXPECT_TRUE(copy.asArray().empty());
    EXPECT_EQ(copy.baseTemplate(), withBase.baseTemplate());

    Variant deep;
    deep << plain;
    ASSERT_EQ(deep.asArray().size(), 3u);
    EXPECT_EQ(deep.asArray()[1].as<std::string>(), "x");
    deep.asArray()[2].asComposite()["k"] = Variant(9.0);
    EXPECT_EQ(plain.asArray()[2].asComposite().at("k").as<double>(), 2.0);  // not shared

    Variant handle;
    handle.setType(Variant::Handle);
    handle.asHandle().first = 7;
    handle.asHandle().second.push_back(Variant(Variant::Members{{"a", Variant(1)}}));
    handle.setBaseTemplate<Leaf>(*std::make_unique<SerializerCache>());
    handle.setCache(SerializerCache());
    Variant handleCopy;
    handleCopy << handle;
    EXPECT_EQ(handleCopy.type(), Variant::Handle);
    EXPECT_EQ(handleCopy.asHandle().first, 0u);
    EXPECT_TRUE(handleCopy.asHandle().second.empty());
    EXPECT_EQ(handleCopy.baseTemplate(), handle.baseTemplate());
    EXPECT_FALSE(handleCopy.hasOwnCache());

    Variant self(Variant::Members{{"a", Variant(1)}});
    self << self;
    EXPECT_EQ(self.asComposite().at("a").as<int>(), 1);
}

TEST(VariantTest, ContainersAreEmptyInTemplates) {
    SerializerCache normal, transient;
    transient.disable();
    const std::vector<float> values{1.f, 2.f};

    Variant full, shape;
    Variant::Convert<std::vector<float>>::VfromT(values, full, normal);
    Variant::Convert<std::vector<float>>::VfromT(values, shape, transient);
    EXPECT_EQ(full.asArray().size(), 2u);
    EXPECT_EQ(full.asArray()[1].as<float>(), 2.f);
    EXPECT_TRUE(shape.asArray().empty());
    for (const Variant* v : {&full, &shape}) {
        ASSERT_NE(v->baseTemplate(), nullptr);
        EXPECT_EQ(v->baseTemplate()->type(), Variant::Float);
        EXPECT_EQ(v->baseTemplate()->as<float>(), 0.f);
    }

    // A base template describes one element fully, with zero values (TooN leaves its own
    // default-constructed elements uninitialised).
    Variant points;
    Variant::Convert<std::map<int, std::vector<TooN::Vector<3, float>>>>::VfromT({}, points, transient);
    const Variant& pointBase = *points.baseTemplate()->asArray()[1].baseTemplate();
    ASSERT_EQ(pointBase.asArray().size(), 3u);
    for (const Variant& element : pointBase.asArray()) EXPECT_EQ(element.as<double>(), 0.0);

    Variant blob;
    Variant::Convert<std::vector<unsigned char>>::VfromT({1, 2, 3}, blob, transient);
    EXPECT_EQ(blob.type(), Variant::Blob);
    EXPECT_TRUE(blob.asBlob().empty());

    // Maps are converted in full even for templates; nested arrays get nested base templates.
    const std::map<int, std::vector<int>> map{{1, {5}}, {2, {}}};
    Variant mapShape;
    Variant::Convert<std::map<int, std::vector<int>>>::VfromT(map, mapShape, transient);
    ASSERT_EQ(mapShape.asArray().size(), 2u);
    const Variant& pairBase = *mapShape.baseTemplate();
    ASSERT_EQ(pairBase.asArray().size(), 2u);
    EXPECT_EQ(pairBase.asArray()[0].type(), Variant::Int);
    EXPECT_EQ(pairBase.asArray()[1].baseTemplate()->type(), Variant::Int);

    std::map<int, std::vector<int>> back;
    Variant mapFull;
    Variant::Convert<std::map<int, std::vector<int>>>::VfromT(map, mapFull, normal);
    Variant::Convert<std::map<int, std::vector<int>>>::TfromV(mapFull, back, normal);
    EXPECT_EQ(back, map);
}

TEST(VariantTest, SharedObjectsAreWrittenOnce) {
    SerializerCache cache;
    auto leaf = std::make_shared<Leaf>();
    leaf->id = 4;
    Variant first, second, null;
    Variant::Convert<std::shared_ptr<Leaf>>::VfromT(leaf, first, cache);
    Variant::Convert<std::shared_ptr<Leaf>>::VfromT(leaf, second, cache);
    Variant::Convert<std::shared_ptr<Leaf>>::VfromT(nullptr, null, cache);

    EXPECT_EQ(first.type(), Variant::Handle);
    EXPECT_EQ(first.asHandle().first, 1u);
    EXPECT_EQ(second.asHandle().first, 1u);
    ASSERT_EQ(first.asHandle().second.size(), 1u);
    EXPECT_EQ(first.asHandle().second[0].asComposite().at("id").as<int>(), 4);
    EXPECT_TRUE(second.asHandle().second[0].asComposite().empty());
    EXPECT_EQ(null.asHandle().first, 0u);
    EXPECT_EQ(null.asHandle().second[0].type(), Variant::Composite);
    EXPECT_TRUE(null.asHandle().second[0].asComposite().empty());
    ASSERT_NE(first.baseTemplate(), nullptr);
    EXPECT_EQ(first.baseTemplate()->asComposite().count("label"), 1u);

    // Reading: both handles resolve to one instance, filled from the first payload.
    SerializerCache reading;
    reading.insert(1, first.asHandle().second[0]);
    std::shared_ptr<Leaf> a, b, c;
    Variant::Convert<std::shared_ptr<Leaf>>::TfromV(first, a, reading);
    Variant::Convert<std::shared_ptr<Leaf>>::TfromV(second, b, reading);
    Variant::Convert<std::shared_ptr<Leaf>>::TfromV(null, c, reading);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->id, 4);
    EXPECT_EQ(c, nullptr);
}

TEST(VariantTest, TooNVectorsAndMatrices) {
    const Variant vector(TooN::makeVector<float>(1, 2, 3));
    ASSERT_EQ(vector.asArray().size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(vector.asArray()[i].type(), Variant::Double);
        EXPECT_EQ(vector.asArray()[i].as<double>(), i + 1.0);
    }

    TooN::Matrix<3, 3, double> m = TooN::Identity;
    m[1][2] = 0.1;
    const Variant stored(m);
    const double single = static_cast<double>(0.1f);
    EXPECT_EQ(stored.asArray()[1].asArray()[2].as<double>(), single);
    EXPECT_EQ(single, 0.10000000149011612);
    EXPECT_EQ((stored.as<TooN::Matrix<3, 3, double>>()[1][2]), single);

    TooN::Matrix<2, 6, float> wide = TooN::Zeros;
    wide[1][5] = 7.f;
    const Variant rows(wide);
    ASSERT_EQ(rows.asArray().size(), 2u);
    EXPECT_EQ(rows.asArray()[1].asArray().size(), 6u);
    EXPECT_EQ(rows.asArray()[1].asArray()[5].as<double>(), 7.0);
    EXPECT_EQ((rows.as<TooN::Matrix<2, 6, float>>()[1][5]), 7.f);

    // Too few elements read as 0; an element that is not a double reads as 0.
    Variant shortVector;
    shortVector.setType(Variant::Array);
    shortVector.asArray() = {Variant(4.0), Variant(5.f)};
    const TooN::Vector<3, float> read = shortVector.as<TooN::Vector<3, float>>();
    EXPECT_EQ(read[0], 4.f);
    EXPECT_EQ(read[1], 0.f);
    EXPECT_EQ(read[2], 0.f);
    const TooN::Matrix<4, 4, float> none = Variant(5).as<TooN::Matrix<4, 4, float>>();
    EXPECT_EQ(none[3][3], 0.f);
}

TEST(VariantTest, RigidTransformsReadBackOrthonormal) {
    TooN::SE3<float> pose(TooN::SO3<float>(TooN::makeVector<float>(0.3f, -0.2f, 0.5f)),
                          TooN::makeVector<float>(1, 2, 3));
    Variant stored(pose);
    EXPECT_EQ(stored.type(), Variant::Composite);
    EXPECT_EQ(stored.asComposite().at("translation").asArray()[2].as<double>(), 3.0);

    // Rows scaled by 2 come back as an orthonormal rotation.
    Variant& rotation = stored.asComposite().at("rotation");
    rotation = Variant(TooN::Matrix<3, 3, float>(pose.get_rotation().get_matrix() * 2.f));
    const TooN::SE3<float> read = stored.as<TooN::SE3<float>>();
    const TooN::Matrix<3, 3, float> r = read.get_rotation().get_matrix();
    const TooN::Matrix<3, 3, float> gram = r * r.T();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(gram[i][j], i == j ? 1.f : 0.f, 1e-5f);
    EXPECT_NEAR(TooN::norm_fro(r - pose.get_rotation().get_matrix()), 0, 1e-5);
    EXPECT_EQ(read.get_translation()[1], 2.f);

    // What no rotation can stand for gives the identity.
    TooN::Matrix<3, 3, float> mirrored = TooN::Identity;
    mirrored[2][2] = -1;
    for (const TooN::Matrix<3, 3, float>& bad :
         {mirrored, TooN::Matrix<3, 3, float>(TooN::Zeros)}) {
        rotation = Variant(bad);
        const TooN::Matrix<3, 3, float> got = stored.as<TooN::SE3<float>>().get_rotation().get_matrix();
        EXPECT_EQ(TooN::norm_fro(got - TooN::Matrix<3, 3, float>(TooN::Identity)), 0);
    }

    Variant missing(Variant::Members{{"translation", Variant(TooN::makeVector<float>(1, 2, 3))}});
    EXPECT_THROW(missing.as<TooN::SE3<float>>(), std::out_of_range);
}

TEST(VariantTest, RecordBridge) {
    Leaf leaf;
    leaf.id = 3;
    leaf.label = "abc";
    SerializerCache cache;
    Variant v;
    v.copyFrom(leaf, cache);
    EXPECT_EQ(v.type(), Variant::Composite);
    EXPECT_EQ(v.asComposite().at("label").as<std::string>(), "abc");

    Leaf back;
    v.copyTo(back, cache);
    EXPECT_EQ(back.id, 3);
    EXPECT_EQ(back.label, "abc");

    Leaf untouched;
    Variant(5).copyTo(untouched, cache);
    EXPECT_EQ(untouched.id, 0);

    // A Variant's own cache resolves its handles in place of the given one.
    SerializerCache own;
    auto shared = std::make_shared<Leaf>();
    shared->id = 11;
    own.insertObject(2, shared);
    Variant handle;
    Variant::Convert<std::pair<unsigned int, std::vector<Variant>>>::VfromT({2, {}}, handle, cache);
    Variant holder(Variant::Members{{"anchor", handle}});
    holder.setCache(own);
    EXPECT_TRUE(holder.hasOwnCache());
    Anchored target;
    holder.copyTo(target, cache);
    EXPECT_EQ(target.anchor, shared);

    std::shared_ptr<Serializable> p = shared;
    Variant(3).dereference(p, cache);
    EXPECT_EQ(p, shared);
}

}  // namespace
}  // namespace ostrel
