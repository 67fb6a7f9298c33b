#include "engine3d/testing/bundle_writer.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace gameplay::testkit {

namespace {

constexpr unsigned char kIdentifier[9] = {0xAB, 0x47, 0x50, 0x42, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};

class Writer {
public:
    explicit Writer(std::uint8_t major) : _major(major) {}

    std::string& bytes() { return _bytes; }
    std::vector<GpbReference>& references() { return _references; }

    void u8(std::uint8_t value) { _bytes.push_back(static_cast<char>(value)); }
    void u32(std::uint32_t value) {
        for (int i = 0; i < 4; ++i) _bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
    void f32(float value) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof(bits));
        u32(bits);
    }
    void floats(const float* values, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) f32(values[i]);
    }
    void string(const std::string& text) {
        u32(static_cast<std::uint32_t>(text.size()));
        _bytes += text;
    }
    void reference(const std::string& id, std::uint32_t type) {
        if (!id.empty()) _references.push_back({id, type, static_cast<std::uint32_t>(_bytes.size())});
    }

    void node(const GpbNode& node) {
        reference(node.id, 2);
        u32(node.kind);
        floats(node.transform.data(), 16);
        if (_major == 4) floats(node.geometric.data(), 16);
        string(node.parentId);
        u32(static_cast<std::uint32_t>(node.children.size()));
        for (const GpbNode& child : node.children) this->node(child);
        camera(node.camera);
        light(node.light);
        model(node.model);
    }

    void camera(const GpbCamera& camera) {
        u8(camera.type);
        if (camera.type != 1 && camera.type != 2) return;
        f32(camera.aspectRatio);
        f32(camera.nearPlane);
        f32(camera.farPlane);
        if (camera.type == 1) {
            f32(camera.fieldOfView);
        } else {
            f32(camera.zoomX);
            f32(camera.zoomY);
        }
    }

    void light(const GpbLight& light) {
        u8(light.type);
        if (light.type < 1 || light.type > 3) return;
        floats(light.color.data(), 3);
        if (light.type >= 2) f32(light.range);
        if (light.type == 3) {
            f32(light.innerAngle);
            f32(light.outerAngle);
        }
    }

    void model(const GpbModel& model) {
        string(model.meshReference);
        if (model.meshReference.size() < 2 || model.meshReference[0] != '#') return;
        u8(model.skin ? 1 : 0);
        if (model.skin) {
            floats(model.skin->bindShape.data(), 16);
            u32(static_cast<std::uint32_t>(model.skin->joints.size()));
            for (const std::string& joint : model.skin->joints) string(joint);
            u32(static_cast<std::uint32_t>(model.skin->inverseBindPoses.size()));
            for (const GpbMatrix& pose : model.skin->inverseBindPoses) floats(pose.data(), 16);
        }
        u32(static_cast<std::uint32_t>(model.materials.size()));
        for (const std::string& material : model.materials) string(material);
    }

    void mesh(const GpbMesh& mesh) {
        reference(mesh.id, 34);
        u32(static_cast<std::uint32_t>(mesh.elements.size()));
        for (const auto& [usage, size] : mesh.elements) {
            u32(usage);
            u32(size);
        }
        u32(static_cast<std::uint32_t>(mesh.vertices.size() * 4));
        floats(mesh.vertices.data(), mesh.vertices.size());
        floats(mesh.boxMin.data(), 3);
        floats(mesh.boxMax.data(), 3);
        floats(mesh.sphereCenter.data(), 3);
        f32(mesh.sphereRadius);
        u32(static_cast<std::uint32_t>(mesh.parts.size()));
        for (const GpbPart& part : mesh.parts) {
            u32(part.primitiveType);
            u32(part.indexFormat);
            const std::uint32_t size = part.indexFormat == 0x1401 ? 1 : part.indexFormat == 0x1403 ? 2 : 4;
            u32(static_cast<std::uint32_t>(part.indices.size()) * size);
            for (std::uint32_t index : part.indices) {
                for (std::uint32_t i = 0; i < size; ++i) u8(static_cast<std::uint8_t>(index >> (8 * i)));
            }
        }
    }

    void animations(const GpbAnimations& record) {
        reference(record.id, 3);
        u32(static_cast<std::uint32_t>(record.animations.size()));
        for (const GpbAnimation& animation : record.animations) {
            string(animation.id);
            u32(static_cast<std::uint32_t>(animation.channels.size()));
            for (const GpbChannel& channel : animation.channels) {
                string(channel.target);
                u32(channel.attribute);
                u32(static_cast<std::uint32_t>(channel.keyTimes.size()));
                for (std::uint32_t time : channel.keyTimes) u32(time);
                u32(static_cast<std::uint32_t>(channel.keyValues.size()));
                floats(channel.keyValues.data(), channel.keyValues.size());
                u32(static_cast<std::uint32_t>(channel.inTangents.size()));
                floats(channel.inTangents.data(), channel.inTangents.size());
                u32(static_cast<std::uint32_t>(channel.outTangents.size()));
                floats(channel.outTangents.data(), channel.outTangents.size());
                u32(static_cast<std::uint32_t>(channel.interpolations.size()));
                for (std::uint32_t interpolation : channel.interpolations) u32(interpolation);
            }
        }
    }

    void scene(const GpbScene& scene) {
        reference(scene.id, 1);
        u32(static_cast<std::uint32_t>(scene.nodes.size()));
        for (const GpbNode& node : scene.nodes) this->node(node);
        string(scene.activeCamera);
        floats(scene.ambient.data(), 3);
    }

private:
    std::uint8_t _major;
    std::string _bytes;
    std::vector<GpbReference> _references;
};

}  // namespace

GpbMatrix gpbIdentity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

GpbMatrix gpbTranslation(float x, float y, float z) {
    GpbMatrix m = gpbIdentity();
    m[12] = x;
    m[13] = y;
    m[14] = z;
    return m;
}

WrittenGpb writeGpb(const GpbFile& file) {
    // The body does not depend on where it starts: write it first, then shift its offsets by
    // the size of the header and table in front of it.
    Writer body(file.major);
    for (const GpbScene& scene : file.scenes) body.scene(scene);
    for (const GpbNode& node : file.nodes) body.node(node);
    for (const GpbMesh& mesh : file.meshes) body.mesh(mesh);
    for (const GpbAnimations& record : file.animations) body.animations(record);

    std::vector<GpbReference> references = body.references();
    if (file.reverseReferenceTable) std::reverse(references.begin(), references.end());
    std::size_t tableSize = 9 + 2 + 4;
    for (const GpbReference& reference : references) tableSize += 4 + reference.id.size() + 8;
    for (const GpbReference& reference : file.extraReferences) tableSize += 4 + reference.id.size() + 8;

    WrittenGpb written;
    Writer head(file.major);
    for (unsigned char byte : kIdentifier) head.u8(byte);
    head.u8(file.major);
    head.u8(file.minor);
    head.u32(static_cast<std::uint32_t>(references.size() + file.extraReferences.size()));
    for (GpbReference& reference : references) {
        reference.offset += static_cast<std::uint32_t>(tableSize);
        head.string(reference.id);
        head.u32(reference.type);
        head.u32(reference.offset);
        written.offsets[reference.id] = reference.offset;
    }
    for (const GpbReference& reference : file.extraReferences) {
        head.string(reference.id);
        head.u32(reference.type);
        head.u32(reference.offset);
    }
    written.bytes = head.bytes() + body.bytes();
    return written;
}

bool writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

void patchU32(std::string& bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

GpbChannel gpbChannel(const std::string& target, std::uint32_t attribute,
                      std::vector<std::uint32_t> keyTimes, std::vector<float> keyValues) {
    GpbChannel channel;
    channel.target = target;
    channel.attribute = attribute;
    channel.keyTimes = std::move(keyTimes);
    channel.keyValues = std::move(keyValues);
    return channel;
}

GpbAnimations gpbAnimations(const std::string& animationId, std::vector<GpbChannel> channels) {
    GpbAnimations record;
    record.animations.push_back({animationId, std::move(channels)});
    return record;
}

GpbMesh gpbTriangleMesh(const std::string& id, unsigned int parts, bool normals) {
    GpbMesh mesh;
    mesh.id = id;
    mesh.elements.push_back({1, 3});
    if (normals) mesh.elements.push_back({2, 3});
    const float positions[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    for (const auto& position : positions) {
        mesh.vertices.insert(mesh.vertices.end(), position, position + 3);
        if (normals) mesh.vertices.insert(mesh.vertices.end(), {0.0f, 0.0f, 1.0f});
    }
    mesh.boxMin = {0, 0, 0};
    mesh.boxMax = {1, 1, 0};
    mesh.sphereCenter = {0.5f, 0.5f, 0.0f};
    mesh.sphereRadius = 0.71f;
    for (unsigned int i = 0; i < parts; ++i) mesh.parts.push_back({4, 0x1403, {0, 1, 2}});
    return mesh;
}

}  // namespace gameplay::testkit
