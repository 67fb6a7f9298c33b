#include "engine3d/testing/assimp_converter.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <vector>

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

namespace gameplay::testkit {

namespace {

// Vertex element usages and sizes of the engine's vertex format.
constexpr std::uint32_t kPosition = 1;
constexpr std::uint32_t kNormal = 2;
constexpr std::uint32_t kBlendWeights = 6;
constexpr std::uint32_t kBlendIndices = 7;
constexpr std::uint32_t kTexCoord0 = 8;

// Animation properties of a node.
constexpr std::uint32_t kAnimateScale = 1;
constexpr std::uint32_t kAnimateRotate = 8;
constexpr std::uint32_t kAnimateTranslate = 9;

// assimp's matrices are row-major with the translation in the last column; the engine's are
// column-major with it in elements 12 to 14: the same numbers, transposed storage.
GpbMatrix toGpb(const aiMatrix4x4& m) {
    return {m.a1, m.b1, m.c1, m.d1, m.a2, m.b2, m.c2, m.d2,
            m.a3, m.b3, m.c3, m.d3, m.a4, m.b4, m.c4, m.d4};
}

// The rotation that turns the engine's camera and light frame (looking down -z, y up) into
// one looking along `look` with `up`.
aiMatrix4x4 frameOf(aiVector3D look, aiVector3D up, aiVector3D position) {
    look.Normalize();
    aiVector3D right = look ^ up;
    if (right.SquareLength() < 1e-12f) right = aiVector3D(1, 0, 0);
    right.Normalize();
    const aiVector3D trueUp = right ^ look;
    aiMatrix4x4 m;
    m.a1 = right.x;
    m.b1 = right.y;
    m.c1 = right.z;
    m.a2 = trueUp.x;
    m.b2 = trueUp.y;
    m.c2 = trueUp.z;
    m.a3 = -look.x;
    m.b3 = -look.y;
    m.c3 = -look.z;
    m.a4 = position.x;
    m.b4 = position.y;
    m.c4 = position.z;
    return m;
}

class Converter {
public:
    explicit Converter(const aiScene* scene) : _scene(scene) {}

    GpbFile convert() {
        nameNodes(_scene->mRootNode);
        GpbScene scene;
        scene.id = "__SCENE__";
        scene.nodes.push_back(convertNode(_scene->mRootNode));
        if (!_firstCamera.empty()) scene.activeCamera = "#" + _firstCamera;
        // Version 3: a skinned node's initial world matrix is then the bind shape (identity), so
        // skinned vertices are joint world x inverse bind pose x vertex, as assimp defines them.
        _file.major = 3;
        _file.scenes.push_back(std::move(scene));
        convertAnimations();
        return std::move(_file);
    }

private:
    void nameNodes(const aiNode* node) {
        std::string name = node->mName.C_Str();
        if (name.empty()) name = "node" + std::to_string(_names.size());
        if (_used.count(name) != 0) name += "_" + std::to_string(_names.size());
        _used.insert(name);
        _names[node] = name;
        for (unsigned int i = 0; i < node->mNumChildren; ++i) nameNodes(node->mChildren[i]);
    }

    std::string idOf(const std::string& assimpName) const {
        for (const auto& [node, name] : _names) {
            if (node->mName.C_Str() == assimpName) return name;
        }
        return assimpName;
    }

    GpbNode convertNode(const aiNode* node) {
        GpbNode out;
        out.id = _names.at(node);
        out.transform = toGpb(node->mTransformation);
        if (node->mParent != nullptr) out.parentId = _names.at(node->mParent);
        // Joints are the nodes some bone names.
        out.kind = isBone(node->mName.C_Str()) ? 2 : 1;
        for (unsigned int i = 0; i < node->mNumChildren; ++i) out.children.push_back(convertNode(node->mChildren[i]));
        attachCamera(node, out);
        attachLight(node, out);
        if (node->mNumMeshes > 0) attachModel(node, out);
        return out;
    }

    bool isBone(const std::string& name) const {
        for (unsigned int m = 0; m < _scene->mNumMeshes; ++m) {
            const aiMesh* mesh = _scene->mMeshes[m];
            for (unsigned int b = 0; b < mesh->mNumBones; ++b) {
                if (name == mesh->mBones[b]->mName.C_Str()) return true;
            }
        }
        return false;
    }

    void attachCamera(const aiNode* node, GpbNode& out) {
        for (unsigned int i = 0; i < _scene->mNumCameras; ++i) {
            const aiCamera* camera = _scene->mCameras[i];
            if (node->mName != camera->mName) continue;
            out.camera.type = camera->mOrthographicWidth > 0.0f ? 2 : 1;
            out.camera.aspectRatio = camera->mAspect > 0.0f ? camera->mAspect : 1.0f;
            out.camera.nearPlane = camera->mClipPlaneNear;
            out.camera.farPlane = camera->mClipPlaneFar;
            // assimp gives half the horizontal angle; the engine takes the vertical one, in
            // degrees.
            const float vertical = 2.0f * std::atan(std::tan(camera->mHorizontalFOV) / out.camera.aspectRatio);
            out.camera.fieldOfView = vertical * 180.0f / static_cast<float>(M_PI);
            out.camera.zoomX = 2.0f * camera->mOrthographicWidth;
            out.camera.zoomY = out.camera.zoomX / out.camera.aspectRatio;
            out.transform = toGpb(node->mTransformation * frameOf(camera->mLookAt, camera->mUp, camera->mPosition));
            if (_firstCamera.empty()) _firstCamera = out.id;
            return;
        }
    }

    void attachLight(const aiNode* node, GpbNode& out) {
        for (unsigned int i = 0; i < _scene->mNumLights; ++i) {
            const aiLight* light = _scene->mLights[i];
            if (node->mName != light->mName) continue;
            switch (light->mType) {
            case aiLightSource_DIRECTIONAL: out.light.type = 1; break;
            case aiLightSource_POINT: out.light.type = 2; break;
            case aiLightSource_SPOT: out.light.type = 3; break;
            default: return;
            }
            // Colours as the file gives them, brought into [0, 1] when an exporter scaled them
            // by an intensity.
            const float peak = std::max({light->mColorDiffuse.r, light->mColorDiffuse.g, light->mColorDiffuse.b, 1.0f});
            out.light.color = {light->mColorDiffuse.r / peak, light->mColorDiffuse.g / peak,
                               light->mColorDiffuse.b / peak};
            out.light.range = light->mAttenuationLinear > 0.0f ? 1.0f / light->mAttenuationLinear : 100.0f;
            out.light.innerAngle = light->mAngleInnerCone;
            out.light.outerAngle = light->mAngleOuterCone;
            if (out.camera.type == 0 && light->mType != aiLightSource_POINT) {
                aiVector3D up(0, 1, 0);
                if (std::fabs(light->mDirection.y) > 0.99f * light->mDirection.Length()) up = aiVector3D(0, 0, 1);
                out.transform = toGpb(node->mTransformation * frameOf(light->mDirection, up, light->mPosition));
            }
            return;
        }
    }

    void attachModel(const aiNode* node, GpbNode& out) {
        bool normals = false;
        bool texCoords = false;
        bool skinned = false;
        for (unsigned int i = 0; i < node->mNumMeshes; ++i) {
            const aiMesh* mesh = _scene->mMeshes[node->mMeshes[i]];
            normals = normals || mesh->HasNormals();
            texCoords = texCoords || mesh->HasTextureCoords(0);
            skinned = skinned || mesh->HasBones();
        }

        GpbMesh mesh;
        mesh.id = out.id + "_mesh";
        mesh.elements.push_back({kPosition, 3});
        if (normals) mesh.elements.push_back({kNormal, 3});
        if (texCoords) mesh.elements.push_back({kTexCoord0, 2});
        if (skinned) {
            mesh.elements.push_back({kBlendWeights, 4});
            mesh.elements.push_back({kBlendIndices, 4});
        }

        // The joints of every skinned mesh of the node, in order of first use.
        std::vector<std::string> joints;
        std::vector<GpbMatrix> inverseBindPoses;
        auto jointIndex = [&](const aiBone* bone) {
            const std::string id = idOf(bone->mName.C_Str());
            const auto found = std::find(joints.begin(), joints.end(), id);
            if (found != joints.end()) return static_cast<float>(found - joints.begin());
            joints.push_back(id);
            inverseBindPoses.push_back(toGpb(bone->mOffsetMatrix));
            return static_cast<float>(joints.size() - 1);
        };

        aiVector3D low(1e30f, 1e30f, 1e30f);
        aiVector3D high(-1e30f, -1e30f, -1e30f);
        std::uint32_t base = 0;
        std::vector<std::vector<std::uint32_t>> partIndices;
        for (unsigned int i = 0; i < node->mNumMeshes; ++i) {
            const aiMesh* source = _scene->mMeshes[node->mMeshes[i]];
            // Up to four influences per vertex, the strongest, weights normalised.
            std::vector<std::vector<std::pair<float, float>>> influences(source->mNumVertices);
            for (unsigned int b = 0; b < source->mNumBones; ++b) {
                const aiBone* bone = source->mBones[b];
                const float index = jointIndex(bone);
                for (unsigned int w = 0; w < bone->mNumWeights; ++w) {
                    const aiVertexWeight& weight = bone->mWeights[w];
                    if (weight.mVertexId < source->mNumVertices)
                        influences[weight.mVertexId].push_back({weight.mWeight, index});
                }
            }
            for (unsigned int v = 0; v < source->mNumVertices; ++v) {
                const aiVector3D& p = source->mVertices[v];
                mesh.vertices.insert(mesh.vertices.end(), {p.x, p.y, p.z});
                low = aiVector3D(std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z));
                high = aiVector3D(std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z));
                if (normals) {
                    const aiVector3D n = source->HasNormals() ? source->mNormals[v] : aiVector3D(0, 0, 1);
                    mesh.vertices.insert(mesh.vertices.end(), {n.x, n.y, n.z});
                }
                if (texCoords) {
                    const aiVector3D t = source->HasTextureCoords(0) ? source->mTextureCoords[0][v] : aiVector3D();
                    mesh.vertices.insert(mesh.vertices.end(), {t.x, t.y});
                }
                if (skinned) {
                    auto& list = influences[v];
                    std::sort(list.begin(), list.end(), [](auto a, auto b) { return a.first > b.first; });
                    if (list.size() > 4) list.resize(4);
                    float total = 0.0f;
                    for (const auto& influence : list) total += influence.first;
                    float weights[4] = {0, 0, 0, 0};
                    float indices[4] = {0, 0, 0, 0};
                    for (std::size_t k = 0; k < list.size(); ++k) {
                        weights[k] = total > 0.0f ? list[k].first / total : 0.0f;
                        indices[k] = list[k].second;
                    }
                    mesh.vertices.insert(mesh.vertices.end(), weights, weights + 4);
                    mesh.vertices.insert(mesh.vertices.end(), indices, indices + 4);
                }
            }
            std::vector<std::uint32_t> indices;
            for (unsigned int f = 0; f < source->mNumFaces; ++f) {
                const aiFace& face = source->mFaces[f];
                if (face.mNumIndices != 3) continue;  // points and lines left after triangulation
                for (unsigned int k = 0; k < 3; ++k) indices.push_back(base + face.mIndices[k]);
            }
            partIndices.push_back(std::move(indices));
            base += source->mNumVertices;
            out.model.materials.push_back(materialName(source->mMaterialIndex));
        }
        const std::uint32_t format = base <= 0x10000 ? 0x1403 : 0x1405;
        for (auto& indices : partIndices) mesh.parts.push_back({4, format, std::move(indices)});

        mesh.boxMin = {low.x, low.y, low.z};
        mesh.boxMax = {high.x, high.y, high.z};
        const aiVector3D center = (low + high) * 0.5f;
        mesh.sphereCenter = {center.x, center.y, center.z};
        mesh.sphereRadius = (high - center).Length();
        out.model.meshReference = "#" + mesh.id;
        if (skinned) {
            out.model.skin = GpbSkin{};
            out.model.skin->joints.reserve(joints.size());
            for (const std::string& joint : joints) out.model.skin->joints.push_back("#" + joint);
            out.model.skin->inverseBindPoses = inverseBindPoses;
        }
        _file.meshes.push_back(std::move(mesh));
    }

    std::string materialName(unsigned int index) const {
        if (index < _scene->mNumMaterials) {
            aiString name;
            if (_scene->mMaterials[index]->Get(AI_MATKEY_NAME, name) == AI_SUCCESS && name.length > 0)
                return name.C_Str();
        }
        return "material" + std::to_string(index);
    }

    void convertAnimations() {
        if (_scene->mNumAnimations == 0) return;
        GpbAnimations record;
        for (unsigned int a = 0; a < _scene->mNumAnimations; ++a) {
            const aiAnimation* source = _scene->mAnimations[a];
            const double ticks = source->mTicksPerSecond > 0.0 ? source->mTicksPerSecond : 25.0;
            auto ms = [ticks](double time) { return static_cast<std::uint32_t>(std::lround(std::max(time, 0.0) / ticks * 1000.0)); };
            GpbAnimation animation;
            animation.id = source->mName.length > 0 ? source->mName.C_Str() : "animation" + std::to_string(a);
            for (unsigned int c = 0; c < source->mNumChannels; ++c) {
                const aiNodeAnim* channel = source->mChannels[c];
                const std::string target = idOf(channel->mNodeName.C_Str());
                GpbChannel scale{target, kAnimateScale, {}, {}, {}, {}, {}};
                for (unsigned int k = 0; k < channel->mNumScalingKeys; ++k) {
                    const aiVectorKey& key = channel->mScalingKeys[k];
                    scale.keyTimes.push_back(ms(key.mTime));
                    scale.keyValues.insert(scale.keyValues.end(), {key.mValue.x, key.mValue.y, key.mValue.z});
                }
                GpbChannel rotate{target, kAnimateRotate, {}, {}, {}, {}, {}};
                for (unsigned int k = 0; k < channel->mNumRotationKeys; ++k) {
                    const aiQuatKey& key = channel->mRotationKeys[k];
                    rotate.keyTimes.push_back(ms(key.mTime));
                    rotate.keyValues.insert(rotate.keyValues.end(), {key.mValue.x, key.mValue.y, key.mValue.z, key.mValue.w});
                }
                GpbChannel translate{target, kAnimateTranslate, {}, {}, {}, {}, {}};
                for (unsigned int k = 0; k < channel->mNumPositionKeys; ++k) {
                    const aiVectorKey& key = channel->mPositionKeys[k];
                    translate.keyTimes.push_back(ms(key.mTime));
                    translate.keyValues.insert(translate.keyValues.end(), {key.mValue.x, key.mValue.y, key.mValue.z});
                }
                for (GpbChannel* part : {&scale, &rotate, &translate}) {
                    if (!part->keyTimes.empty()) animation.channels.push_back(std::move(*part));
                }
            }
            record.animations.push_back(std::move(animation));
        }
        _file.animations.push_back(std::move(record));
    }

    const aiScene* _scene;
    GpbFile _file;
    std::map<const aiNode*, std::string> _names;
    std::set<std::string> _used;
    std::string _firstCamera;
};

}  // namespace

std::optional<GpbFile> convertWithAssimp(const std::string& modelPath) {
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(modelPath, aiProcess_Triangulate);
    if (scene == nullptr || scene->mRootNode == nullptr) return std::nullopt;
    return Converter(scene).convert();
}

std::string assimpTestModel(const std::string& relative) { return "/usr/share/assimp/models/" + relative; }

}  // namespace gameplay::testkit
