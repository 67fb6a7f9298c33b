#pragma once

// Records for the serialization tests. Each lists its stored members once, in fields(visit), and
// FieldRecord derives toCompositeData, fromCompositeData and wrapMember from that list.

#include <algorithm>
#include <array>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "vision/base/event_adapter.h"
#include "vision/base/serializable.h"
#include "vision/base/variant_convert.h"

namespace ostrel::testing {

template <typename Derived>
class FieldRecord : public Serializable {
public:
    int loadedCount = 0;

    void onLoaded() override { ++loadedCount; }

    void toCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) const override {
        const_cast<Derived&>(static_cast<const Derived&>(*this)).fields(
            [&](const char* key, auto& value) { storeMember(members, key, value, cache); });
    }
    void fromCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) override {
        static_cast<Derived&>(*this).fields(
            [&](const char* key, auto& value) { loadMember(members, key, value, cache); });
    }
    std::unique_ptr<DeserializerChannel::EventAdapter> wrapMember(const std::string& name,
                                                                  SerializerCache& cache) override {
        EventAdapterPtr adapter;
        static_cast<Derived&>(*this).fields([&](const char* key, auto& value) {
            if (!adapter && name == key) adapter = makeEventAdapter(value, cache);
        });
        return adapter;
    }
};

struct Leaf : FieldRecord<Leaf> {
    int id = 0;
    float weight = 0;
    std::string label;
    TooN::Vector<3, float> position = TooN::Zeros;

    template <typename F>
    void fields(F&& visit) {
        visit("id", id);
        visit("weight", weight);
        visit("label", label);
        visit("position", position);
    }
};

struct Node : FieldRecord<Node> {
    unsigned int index = 0;
    double time = 0;
    bool active = false;
    std::vector<unsigned char> pixels;
    std::vector<Leaf> leaves;
    std::shared_ptr<Leaf> anchor;
    std::shared_ptr<Leaf> other;
    TooN::SE3<float> pose;
    TooN::Matrix<3, 3, double> intrinsics = TooN::Identity;
    TooN::Matrix<4, 4, double> extrinsics = TooN::Identity;
    TooN::Matrix<2, 6, float> jacobian = TooN::Zeros;
    TooN::Matrix<2, 2, float> covariance = TooN::Identity;
    TooN::Matrix<3, 3, float> rotation = TooN::Identity;
    TooN::Matrix<4, 4, float> projection = TooN::Identity;
    TooN::Vector<2, double> uv = TooN::Zeros;
    TooN::Vector<2, float> offset = TooN::Zeros;
    TooN::Vector<4, float> quaternion = TooN::Zeros;
    TooN::Vector<6, float> twist = TooN::Zeros;
    std::map<int, TooN::Vector<3, float>> landmarks;
    std::array<float, 5> distortion{};
    std::array<float, 16> transform{};
    std::map<std::pair<int, int>, int> links;
    std::vector<std::vector<int>> groups;
    std::vector<double> weights;
    std::vector<unsigned int> ids;
    std::vector<float> scores;
    std::vector<TooN::Vector<3, float>> normals;

    template <typename F>
    void fields(F&& visit) {
        visit("index", index);
        visit("time", time);
        visit("active", active);
        visit("pixels", pixels);
        visit("leaves", leaves);
        visit("anchor", anchor);
        visit("other", other);
        visit("pose", pose);
        visit("intrinsics", intrinsics);
        visit("extrinsics", extrinsics);
        visit("jacobian", jacobian);
        visit("covariance", covariance);
        visit("rotation", rotation);
        visit("projection", projection);
        visit("uv", uv);
        visit("offset", offset);
        visit("quaternion", quaternion);
        visit("twist", twist);
        visit("landmarks", landmarks);
        visit("distortion", distortion);
        visit("transform", transform);
        visit("links", links);
        visit("groups", groups);
        visit("weights", weights);
        visit("ids", ids);
        visit("scores", scores);
        visit("normals", normals);
    }
};

struct Scene : FieldRecord<Scene> {
    std::string name;
    int revision = 0;
    std::vector<Node> nodes;
    std::deque<Node> history;
    std::vector<std::shared_ptr<Leaf>> pool;
    std::shared_ptr<Node> focus;
    std::shared_ptr<Node> previous;
    std::vector<std::vector<double>> table;
    std::pair<int, std::string> tag{0, ""};

    template <typename F>
    void fields(F&& visit) {
        visit("name", name);
        visit("revision", revision);
        visit("nodes", nodes);
        visit("history", history);
        visit("pool", pool);
        visit("focus", focus);
        visit("previous", previous);
        visit("table", table);
        visit("tag", tag);
    }
};

// A writer that stores shared objects in members a reader (Visible) does not take.
struct Hidden : FieldRecord<Hidden> {
    std::shared_ptr<Leaf> a1;
    std::shared_ptr<Node> a2;
    std::vector<std::shared_ptr<Leaf>> a3;
    std::shared_ptr<Node> use;
    std::shared_ptr<Leaf> use2;
    int z = 0;
    template <typename F>
    void fields(F&& visit) {
        visit("a1", a1);
        visit("a2", a2);
        visit("a3", a3);
        visit("use", use);
        visit("use2", use2);
        visit("z", z);
    }
};

struct Visible : FieldRecord<Visible> {
    std::shared_ptr<Node> use;
    std::shared_ptr<Leaf> use2;
    int z = 0;
    template <typename F>
    void fields(F&& visit) {
        visit("use", use);
        visit("use2", use2);
        visit("z", z);
    }
};

// A text that two records share exactly when they hold the same values and the same sharing:
// numbers are written exactly (hexadecimal floats) and each shared object is numbered by first
// appearance, its fields written only there.
class Describer {
public:
    template <typename R>
    std::string operator()(R& record) {
        text_.clear();
        shared_.clear();
        describeRecord(record);
        return text_;
    }

private:
    template <typename R>
    void describeRecord(R& record) {
        text_ += "{";
        record.fields([&](const char* key, auto& value) {
            text_ += key;
            text_ += "=";
            describe(value);
            text_ += ";";
        });
        text_ += "}";
    }
    void number(double value) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%a,", value);
        text_ += buffer;
    }
    void describe(bool value) { text_ += value ? "T," : "F,"; }
    void describe(int value) { text_ += std::to_string(value) + ","; }
    void describe(unsigned int value) { text_ += std::to_string(value) + "u,"; }
    void describe(float value) { number(value); }
    void describe(double value) { number(value); }
    void describe(const std::string& value) { text_ += "'" + value + "',"; }
    void describe(std::vector<unsigned char>& value) {
        text_ += "blob" + std::to_string(value.size()) + ":";
        for (unsigned char byte : value) text_ += std::to_string(byte) + ".";
        text_ += ",";
    }
    template <int N, typename P>
    void describe(const TooN::Vector<N, P>& value) {
        text_ += "v(";
        for (int i = 0; i < N; ++i) number(value[i]);
        text_ += ")";
    }
    template <int R, int C, typename P>
    void describe(const TooN::Matrix<R, C, P>& value) {
        text_ += "m(";
        for (int r = 0; r < R; ++r)
            for (int c = 0; c < C; ++c) number(value[r][c]);
        text_ += ")";
    }
    void describe(const TooN::SE3<float>& value) {
        describe(value.get_rotation().get_matrix());
        describe(value.get_translation());
    }
    template <typename A, typename B>
    void describe(std::pair<A, B>& value) {
        text_ += "<";
        describe(const_cast<A&>(value.first));
        describe(value.second);
        text_ += ">";
    }
    template <typename T, std::size_t N>
    void describe(std::array<T, N>& value) {
        text_ += "[";
        for (auto& item : value) describe(item);
        text_ += "]";
    }
    template <typename T>
    void describe(std::vector<T>& value) {
        text_ += "[";
        for (auto& item : value) describe(item);
        text_ += "]";
    }
    template <typename T>
    void describe(std::deque<T>& value) {
        text_ += "[";
        for (auto& item : value) describe(item);
        text_ += "]";
    }
    template <typename K, typename V>
    void describe(std::map<K, V>& value) {
        text_ += "{";
        for (auto& [key, mapped] : value) {
            describe(const_cast<K&>(key));
            text_ += ":";
            describe(mapped);
        }
        text_ += "}";
    }
    template <typename R>
    void describe(std::shared_ptr<R>& value) {
        if (!value) {
            text_ += "null,";
            return;
        }
        const auto [it, first] = shared_.emplace(value.get(), shared_.size() + 1);
        text_ += "#" + std::to_string(it->second);
        if (first) describeRecord(*value);
        text_ += ",";
    }
    template <typename R>
        requires std::is_base_of_v<Serializable, R>
    void describe(R& record) {
        describeRecord(record);
    }

    std::string text_;
    std::map<const void*, std::size_t> shared_;
};

// Random record trees: values of every member type, containers of 0 to 3 items, and shared
// leaves and nodes referred to from several places (or null). Rotations are exact (signed axis
// permutations), so reading one back reproduces it bit for bit.
class SceneGenerator {
public:
    explicit SceneGenerator(std::uint32_t seed) : random_(seed) {}

    Scene scene() {
        Scene scene;
        scene.name = text();
        scene.revision = integer();
        const int leaves = count(5);
        for (int i = 0; i < leaves; ++i) scene.pool.push_back(chance() ? leaf() : nullptr);
        // The same leaf twice in the pool, sometimes.
        if (scene.pool.size() > 1 && chance()) scene.pool.back() = scene.pool.front();
        pool_ = scene.pool;
        for (int i = count(); i > 0; --i) scene.nodes.push_back(node());
        for (int i = count(3); i > 0; --i) scene.history.push_back(node());
        if (chance()) scene.focus = std::make_shared<Node>(node());
        scene.previous = chance() ? scene.focus : (chance() ? std::make_shared<Node>(node()) : nullptr);
        for (int i = count(); i > 0; --i) {
            scene.table.emplace_back();
            for (int j = count(); j > 0; --j) scene.table.back().push_back(real());
        }
        scene.tag = {integer(), text()};
        return scene;
    }

    std::shared_ptr<Leaf> leaf() {
        auto leaf = std::make_shared<Leaf>();
        leaf->id = integer();
        leaf->weight = single();
        leaf->label = text();
        leaf->position = TooN::makeVector(single(), single(), single());
        return leaf;
    }

    Node node() {
        Node node;
        node.index = static_cast<unsigned int>(random_());
        node.time = real();
        node.active = chance();
        for (int i = count(40); i > 0; --i) node.pixels.push_back(static_cast<unsigned char>(random_()));
        for (int i = count(); i > 0; --i) node.leaves.push_back(*leaf());
        node.anchor = pick();
        node.other = chance() ? node.anchor : pick();
        node.pose = TooN::SE3<float>(rotation(), TooN::makeVector(single(), single(), single()));
        fill(node.intrinsics);
        fill(node.extrinsics);
        fill(node.jacobian);
        fill(node.covariance);
        fill(node.rotation);
        fill(node.projection);
        node.uv = TooN::makeVector(real(), real());
        fill(node.offset);
        fill(node.quaternion);
        fill(node.twist);
        for (int i = count(); i > 0; --i)
            node.landmarks[integer() % 50] = TooN::makeVector(single(), single(), single());
        for (float& value : node.distortion) value = single();
        for (float& value : node.transform) value = single();
        for (int i = count(); i > 0; --i) node.links[{integer() % 5, integer() % 5}] = integer();
        for (int i = count(); i > 0; --i) {
            node.groups.emplace_back();
            for (int j = count(); j > 0; --j) node.groups.back().push_back(integer());
        }
        for (int i = count(); i > 0; --i) node.weights.push_back(real());
        for (int i = count(); i > 0; --i) node.ids.push_back(static_cast<unsigned int>(random_()));
        for (int i = count(); i > 0; --i) node.scores.push_back(single());
        for (int i = count(); i > 0; --i)
            node.normals.push_back(TooN::makeVector(single(), single(), single()));
        return node;
    }

private:
    int count(int limit = 4) { return static_cast<int>(random_() % static_cast<unsigned>(limit)); }
    bool chance() { return random_() % 2 == 0; }
    int integer() { return static_cast<int>(random_() % 2001) - 1000; }
    float single() { return std::uniform_real_distribution<float>(-100.f, 100.f)(random_); }
    double real() { return std::uniform_real_distribution<double>(-1e6, 1e6)(random_); }
    std::string text() {
        std::string text;
        for (int i = count(9); i > 0; --i) text.push_back(static_cast<char>(' ' + random_() % 95));
        return text;
    }
    std::shared_ptr<Leaf> pick() {
        if (pool_.empty() || random_() % 4 == 0) return nullptr;
        return pool_[random_() % pool_.size()];
    }
    TooN::SO3<float> rotation() {
        int axes[3] = {0, 1, 2};
        std::shuffle(axes, axes + 3, random_);
        TooN::Matrix<3, 3, float> m = TooN::Zeros;
        for (int r = 0; r < 3; ++r) m[r][axes[r]] = chance() ? 1.f : -1.f;
        const float handedness = (m[0] ^ m[1]) * m[2];
        if (handedness < 0) m[2] = -m[2];
        return TooN::SO3<float>(m);
    }
    // Double matrices keep single precision when stored, so their values are floats.
    template <int R, int C, typename P>
    void fill(TooN::Matrix<R, C, P>& m) {
        for (int r = 0; r < R; ++r)
            for (int c = 0; c < C; ++c) m[r][c] = single();
    }
    template <int N>
    void fill(TooN::Vector<N, float>& v) {
        for (int i = 0; i < N; ++i) v[i] = single();
    }

    std::mt19937 random_;
    std::vector<std::shared_ptr<Leaf>> pool_;
};

}  // namespace ostrel::testing
