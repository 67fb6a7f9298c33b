#pragma once

// Records for the serialization tests. Each lists its stored members once, in fields(visit), and
// FieldRecord derives toCompositeData, fromCompositeData and wrapMember from that list.

#include <array>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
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

}  // namespace ostrel::testing
