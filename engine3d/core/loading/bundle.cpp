#include "engine3d/core/loading/bundle.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>

#include "engine3d/base/file_system.h"
#include "engine3d/base/stream.h"
#include "engine3d/core/animation/animation.h"
#include "engine3d/core/animation/curve.h"
#include "engine3d/core/material/material.h"
#include "engine3d/core/model/joint.h"
#include "engine3d/core/model/mesh_skin.h"
#include "engine3d/core/model/model.h"
#include "engine3d/core/scene/camera.h"
#include "engine3d/core/scene/light.h"
#include "engine3d/core/scene/node.h"
#include "engine3d/core/scene/scene.h"
#include "engine3d/graphics/mesh.h"

namespace gameplay {

namespace {

constexpr unsigned char kIdentifier[9] = {0xAB, 0x47, 0x50, 0x42, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};

// Smallest sizes of records, which bound the counts read before them.
constexpr std::size_t kStringLength = 4;
constexpr std::size_t kMinReference = kStringLength + 1 + 4 + 4;  // the id is never empty
constexpr std::size_t kMatrixBytes = 16 * 4;
// kind, transform, parent id, child count, camera type, light type, mesh reference
constexpr std::size_t kMinNodeV3 = 4 + kMatrixBytes + kStringLength + 4 + 1 + 1 + kStringLength;
constexpr std::size_t kMinChannel = kStringLength + 4 + 5 * 4;
constexpr std::size_t kMinAnimation = kStringLength + 4;
constexpr std::size_t kMinPart = 3 * 4;

// Every open bundle, holding no references.
std::vector<Bundle*>& bundleCache() {
    static std::vector<Bundle*> bundles;
    return bundles;
}

// Releases a Ref-counted engine object at the end of a scope unless taken.
template <class T>
struct Released {
    void operator()(T* object) const {
        if (object != nullptr) object->release();
    }
};
template <class T>
using RefPtr = std::unique_ptr<T, Released<T>>;

bool startsWithHash(const std::string& text) { return text.size() >= 2 && text[0] == '#'; }

unsigned int littleEndian(const unsigned char* bytes) {
    return static_cast<unsigned int>(bytes[0]) | static_cast<unsigned int>(bytes[1]) << 8 |
           static_cast<unsigned int>(bytes[2]) << 16 | static_cast<unsigned int>(bytes[3]) << 24;
}

bool isKnownIndexFormat(unsigned int format) {
    return format == Mesh::INDEX8 || format == Mesh::INDEX16 || format == Mesh::INDEX32;
}

// The largest of `count` little-endian indices of type T (one loop per type, which compilers
// vectorise: a model's index data is checked in one pass as it is read).
static_assert(std::endian::native == std::endian::little, "index data is read in place");

template <class T>
unsigned int largestOf(const unsigned char* data, unsigned int count) {
    T largest = 0;
    for (unsigned int i = 0; i < count; ++i) {
        T value;
        std::memcpy(&value, data + static_cast<std::size_t>(i) * sizeof(T), sizeof(T));
        largest = value > largest ? value : largest;
    }
    return largest;
}

// The largest index of a part's data; the data holds indexCount whole indices. The file is
// little-endian like every machine the engine runs on.
unsigned int largestIndex(const Bundle::MeshPartData& part) {
    const unsigned char* data = part.indexData.data();
    switch (indexSizeOf(part.indexFormat)) {
    case 1: return largestOf<std::uint8_t>(data, part.indexCount);
    case 2: return largestOf<std::uint16_t>(data, part.indexCount);
    default: return largestOf<std::uint32_t>(data, part.indexCount);
    }
}

}  // namespace

Bundle::MeshData::~MeshData() {
    for (MeshPartData* part : parts) delete part;
}

Bundle::Bundle(const char* path, unsigned char major, unsigned char minor,
               std::vector<Reference> references, Stream* stream)
    : _version{major, minor}, _path(path), _references(std::move(references)), _stream(stream),
      _length(stream->length()) {
    bundleCache().push_back(this);
}

Bundle::~Bundle() {
    clearLoadSession();
    auto& bundles = bundleCache();
    bundles.erase(std::find(bundles.begin(), bundles.end(), this));
    _stream->close();
    delete _stream;
}

Bundle* Bundle::create(const char* path) {
    if (path == nullptr) return nullptr;
    for (Bundle* bundle : bundleCache()) {
        if (bundle->_path == path) {
            bundle->addRef();
            return bundle;
        }
    }

    std::unique_ptr<Stream> stream(FileSystem::open(path));
    if (!stream) return nullptr;

    unsigned char header[11];
    if (stream->read(header, 1, sizeof(header)) != sizeof(header) ||
        std::memcmp(header, kIdentifier, sizeof(kIdentifier)) != 0)
        return nullptr;
    const unsigned char major = header[9];
    const unsigned char minor = header[10];
    if (major > 4 || (major == 4 && minor != 0)) return nullptr;

    // The table is read through a bundle so that its bounded readers apply; the bundle joins
    // the list of open bundles only once the table has been read whole.
    Bundle* bundle = new Bundle(path, major, minor, {}, stream.release());
    unsigned int count = 0;
    bool ok = bundle->readCount(&count, kMinReference);
    for (unsigned int i = 0; ok && i < count; ++i) {
        Reference reference;
        ok = bundle->readString(&reference.id) && !reference.id.empty() &&
             bundle->readU32(&reference.type) && bundle->readU32(&reference.offset);
        if (ok) bundle->_references.push_back(std::move(reference));
    }
    if (!ok) {
        bundle->release();
        return nullptr;
    }
    return bundle;
}

Bundle::MeshData* Bundle::readMeshData(const char* url) {
    if (url == nullptr) return nullptr;
    const std::string text(url);
    const std::size_t hash = text.find('#');
    if (hash == std::string::npos) return nullptr;
    RefPtr<Bundle> bundle(create(text.substr(0, hash).c_str()));
    if (!bundle) return nullptr;
    if (bundle->seekTo(text.c_str() + hash + 1, MESH) == nullptr) return nullptr;
    return bundle->readMeshData();
}

// Reading primitives --------------------------------------------------------------------------

std::size_t Bundle::bytesLeft() const {
    const long int position = _stream->position();
    if (position < 0 || static_cast<std::size_t>(position) > _length) return 0;
    return _length - static_cast<std::size_t>(position);
}

bool Bundle::readU8(unsigned char* out) { return _stream->read(out, 1, 1) == 1; }

bool Bundle::readU32(unsigned int* out) {
    unsigned char bytes[4];
    if (_stream->read(bytes, 1, 4) != 4) return false;
    *out = littleEndian(bytes);
    return true;
}

bool Bundle::readFloats(float* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        unsigned int bits = 0;
        if (!readU32(&bits)) return false;
        std::memcpy(&out[i], &bits, sizeof(float));
    }
    return true;
}

bool Bundle::readMatrix(Matrix* out) {
    float m[16];
    if (!readFloats(m, 16)) return false;
    out->set(m);
    return true;
}

bool Bundle::readString(std::string* out) {
    unsigned int length = 0;
    out->clear();
    if (!readU32(&length)) return false;
    if (length == 0) return true;
    if (length > bytesLeft()) return false;
    out->resize(length);
    if (_stream->read(out->data(), 1, length) != length) {
        out->clear();
        return false;
    }
    return true;
}

bool Bundle::readCount(unsigned int* out, std::size_t minimumSize) {
    if (!readU32(out)) return false;
    return static_cast<std::size_t>(*out) <= bytesLeft() / std::max<std::size_t>(minimumSize, 1);
}

bool Bundle::skipBytes(std::size_t count) {
    if (count > bytesLeft()) return false;
    return _stream->seek(static_cast<long int>(count), SEEK_CUR);
}

// The reference table -------------------------------------------------------------------------

const Bundle::Reference* Bundle::find(const char* id) const {
    if (id == nullptr) return nullptr;
    for (const Reference& reference : _references) {
        if (reference.id == id) return &reference;
    }
    return nullptr;
}

bool Bundle::seekToOffset(unsigned int offset) {
    if (offset > _length) return false;
    return _stream->seek(static_cast<long int>(offset), SEEK_SET);
}

const Bundle::Reference* Bundle::seekTo(const char* id, unsigned int type) {
    const Reference* reference = find(id);
    if (reference == nullptr || reference->type != type) return nullptr;
    return seekToOffset(reference->offset) ? reference : nullptr;
}

const Bundle::Reference* Bundle::seekToFirstType(unsigned int type) {
    for (const Reference& reference : _references) {
        if (reference.type == type) return seekToOffset(reference.offset) ? &reference : nullptr;
    }
    return nullptr;
}

const char* Bundle::getIdFromOffset() const {
    const long int position = _stream->position();
    if (position <= 0) return nullptr;
    for (const Reference& reference : _references) {
        if (reference.offset == static_cast<unsigned long>(position) && !reference.id.empty())
            return reference.id.c_str();
    }
    return nullptr;
}

bool Bundle::contains(const char* id) const { return find(id) != nullptr; }

const char* Bundle::getObjectId(unsigned int index) const {
    return index < _references.size() ? _references[index].id.c_str() : nullptr;
}

void Bundle::clearLoadSession() {
    for (SkinLoad& load : _meshSkins) {
        if (load.model != nullptr) load.model->release();
    }
    _meshSkins.clear();
}

// Scenes and nodes ----------------------------------------------------------------------------

void Bundle::startLoad() {
    clearLoadSession();
    _nodeRecordsRead.clear();
    _recordNeededAgain = false;
}

Scene* Bundle::loadScene(const char* id) {
    startLoad();
    const Reference* reference = id != nullptr ? seekTo(id, SCENE) : seekToFirstType(SCENE);
    if (reference == nullptr) return nullptr;

    RefPtr<Scene> scene(Scene::create(getIdFromOffset()));
    unsigned int nodeCount = 0;
    if (!readCount(&nodeCount, kMinNodeV3)) return nullptr;
    for (unsigned int i = 0; i < nodeCount; ++i) {
        // An unreadable record is left out; the next one is tried where this one stopped.
        if (Node* node = readNode(scene.get(), nullptr)) {
            scene->addNode(node);
            node->release();
        }
    }

    std::string activeCamera;
    readString(&activeCamera);
    if (startsWithHash(activeCamera)) {
        Node* cameraNode = scene->findNode(activeCamera.c_str() + 1, true, true);
        if (cameraNode != nullptr && cameraNode->getCamera() != nullptr)
            scene->setActiveCamera(cameraNode->getCamera());
    }
    float ambient[3];
    if (!readFloats(ambient, 3)) return nullptr;
    scene->setAmbientColor(ambient[0], ambient[1], ambient[2]);

    for (const Reference& animations : _references) {
        if (animations.type != ANIMATIONS) continue;
        if (!seekToOffset(animations.offset)) return nullptr;
        readAnimations(scene.get());
    }

    scene->visit(this, &Bundle::setInitialWorldMatrix);
    resolveJointReferences(scene.get(), nullptr);
    if (_recordNeededAgain) return nullptr;
    return scene.release();
}

Node* Bundle::loadNode(const char* id) { return loadNode(id, nullptr); }

Node* Bundle::loadNode(const char* id, Scene* scene) {
    startLoad();
    if (id == nullptr) return nullptr;
    if (scene != nullptr) {
        if (Node* existing = scene->findNode(id, true, true)) {
            existing->addRef();
            return existing;
        }
    }

    // The tracked nodes hold a reference each: a record that fails later releases its subtree,
    // and the map must not answer a node that went with it.
    std::map<std::string, Node*> tracked;
    _trackedNodes = &tracked;
    RefPtr<Node> node;
    if (seekTo(id, NODE) != nullptr) node.reset(readNode(scene, nullptr));
    if (node) resolveJointReferences(scene, node.get());
    const bool bound = node && !_recordNeededAgain && bindTrackedAnimations();
    _trackedNodes = nullptr;
    for (auto& entry : tracked) entry.second->release();
    return bound ? node.release() : nullptr;
}

Node* Bundle::readNode(Scene* scene, Node* searchRoot, unsigned int depth) {
    if (depth > kMaxNodeDepth) return nullptr;
    const char* offsetId = getIdFromOffset();
    const std::string id = offsetId != nullptr ? offsetId : "";

    if (_trackedNodes != nullptr && !id.empty()) {
        auto found = _trackedNodes->find(id);
        if (found != _trackedNodes->end()) {
            if (!skipNode(depth)) return nullptr;
            found->second->addRef();
            return found->second;
        }
    }

    if (!_nodeRecordsRead.insert(_stream->position()).second) {
        _recordNeededAgain = true;
        return nullptr;
    }
    unsigned int kind = 0;
    if (!readU32(&kind)) return nullptr;
    RefPtr<Node> node;
    if (kind == Node::NODE) {
        node.reset(Node::create(id.c_str()));
    } else if (kind == Node::JOINT) {
        node.reset(Joint::create(id.c_str()));
    } else {
        return nullptr;
    }
    if (_trackedNodes != nullptr && !id.empty()) {
        node->addRef();
        (*_trackedNodes)[id] = node.get();
    }
    if (scene == nullptr && searchRoot == nullptr) searchRoot = node.get();

    Matrix transform;
    if (!readMatrix(&transform)) return nullptr;
    node->setMatrix(transform);
    if (_version[0] == 4) {
        Matrix geometric;
        if (!readMatrix(&geometric)) return nullptr;
        node->setGeometricTransformMatrix(geometric);
    }
    std::string parentId;
    if (!readString(&parentId)) return nullptr;

    unsigned int childCount = 0;
    if (!readCount(&childCount, kMinNodeV3)) return nullptr;
    _reading.push_back(node.get());
    const bool childrenRead = readChildren(node.get(), childCount, scene, searchRoot, depth);
    _reading.pop_back();
    if (!childrenRead) return nullptr;

    Camera* camera = nullptr;
    if (!readCamera(&camera)) return nullptr;
    if (camera != nullptr) {
        node->setCamera(camera);
        camera->release();
    }
    Light* light = nullptr;
    if (!readLight(&light)) return nullptr;
    if (light != nullptr) {
        node->setLight(light);
        light->release();
    }
    Model* model = nullptr;
    if (!readModel(&model)) return nullptr;
    if (model != nullptr) {
        node->setDrawable(model);
        tagModelNode(node.get(), model);
        model->release();
    }
    return node.release();
}

bool Bundle::readChildren(Node* node, unsigned int childCount, Scene* scene, Node* searchRoot,
                          unsigned int depth) {
    for (unsigned int i = 0; i < childCount; ++i) {
        const char* childId = getIdFromOffset();
        Node* existing = nullptr;
        if (childId != nullptr) {
            if (scene != nullptr) existing = scene->findNode(childId, true, true);
            if (existing == nullptr && searchRoot != nullptr)
                existing = searchRoot->findNode(childId, true, true);
            if (existing == nullptr && _resolvedJoints != nullptr) {
                auto found = _resolvedJoints->find(childId);
                if (found != _resolvedJoints->end()) existing = found->second;
            }
        }
        // A child id naming a node still being read (an ancestor: children join their parent
        // only once read whole) is refused as addChild refuses an ancestor: the record is
        // skipped and the tree stays a tree.
        if (existing == nullptr && childId != nullptr && _trackedNodes != nullptr) {
            auto found = _trackedNodes->find(childId);
            if (found != _trackedNodes->end() &&
                std::find(_reading.begin(), _reading.end(), found->second) != _reading.end()) {
                if (!skipNode(depth + 1)) return false;
                continue;
            }
        }
        if (existing != nullptr) {
            if (!skipNode(depth + 1)) return false;
            node->addChild(existing);
        } else {
            Node* child = readNode(scene, searchRoot, depth + 1);
            if (child == nullptr) return false;
            node->addChild(child);
            child->release();
        }
    }
    return true;
}

bool Bundle::skipNode(unsigned int depth) {
    if (depth > kMaxNodeDepth) return false;
    unsigned int kind = 0;
    if (!readU32(&kind)) return false;
    if (!skipBytes(_version[0] == 4 ? 2 * kMatrixBytes : kMatrixBytes)) return false;
    std::string parentId;
    if (!readString(&parentId)) return false;
    unsigned int childCount = 0;
    if (!readCount(&childCount, kMinNodeV3)) return false;
    for (unsigned int i = 0; i < childCount; ++i) {
        if (!skipNode(depth + 1)) return false;
    }
    Camera* camera = nullptr;
    const bool cameraRead = readCamera(&camera);
    if (camera != nullptr) camera->release();
    if (!cameraRead) return false;
    Light* light = nullptr;
    const bool lightRead = readLight(&light);
    if (light != nullptr) light->release();
    if (!lightRead) return false;
    // A skipped model is dropped, and so is the skin record it added: resolving its joints
    // would read records (and move nodes) for a model nobody holds, and a record that names
    // its own joints' parent would bring one more such skin each time it is skipped.
    const std::size_t pendingSkins = _meshSkins.size();
    Model* model = nullptr;
    const bool modelRead = readModel(&model);
    if (model != nullptr) model->release();
    while (_meshSkins.size() > pendingSkins) {
        if (_meshSkins.back().model != nullptr) _meshSkins.back().model->release();
        _meshSkins.pop_back();
    }
    return modelRead;
}

bool Bundle::readCamera(Camera** camera) {
    *camera = nullptr;
    unsigned char type = 0;
    if (!readU8(&type)) return false;
    if (type == 0) return true;
    if (type > 2) return false;  // what follows has no known length
    float common[3];  // aspect ratio, near plane, far plane
    if (!readFloats(common, 3)) return false;
    if (type == 1) {
        float fieldOfView = 0.0f;
        if (!readFloats(&fieldOfView, 1)) return false;
        *camera = Camera::createPerspective(fieldOfView, common[0], common[1], common[2]);
    } else {
        float zoom[2];
        if (!readFloats(zoom, 2)) return false;
        *camera = Camera::createOrthographic(zoom[0], zoom[1], common[0], common[1], common[2]);
    }
    return true;
}

bool Bundle::readLight(Light** light) {
    *light = nullptr;
    unsigned char type = 0;
    if (!readU8(&type)) return false;
    if (type == 0) return true;
    if (type > 3) return false;  // what follows has no known length
    float color[3];
    if (!readFloats(color, 3)) return false;
    const Vector3 colour(color[0], color[1], color[2]);
    if (type == Light::DIRECTIONAL) {
        *light = Light::createDirectional(colour);
    } else if (type == Light::POINT) {
        float range = 0.0f;
        if (!readFloats(&range, 1)) return false;
        *light = Light::createPoint(colour, range);
    } else {
        float spot[3];  // range, inner angle, outer angle
        if (!readFloats(spot, 3)) return false;
        *light = Light::createSpot(colour, spot[0], spot[1], spot[2]);
    }
    return true;
}

bool Bundle::readModel(Model** out) {
    *out = nullptr;
    std::string meshReference;
    if (!readString(&meshReference)) return false;
    if (!startsWithHash(meshReference)) return true;

    // A mesh that cannot be made leaves the model absent, but the rest of the record is read
    // so that the node stays readable.
    RefPtr<Mesh> mesh(loadMesh(meshReference.c_str() + 1));
    RefPtr<Model> model(mesh ? Model::create(mesh.get()) : nullptr);

    unsigned char hasSkin = 0;
    if (!readU8(&hasSkin)) return false;
    if (hasSkin != 0) {
        MeshSkin* skin = readMeshSkin();
        if (skin == nullptr) return false;
        if (model) {
            model->setSkin(skin);
            // The record keeps the model (and with it the skin) alive until the joints are
            // bound, whatever happens to the node that holds it.
            model->addRef();
            _meshSkins.back().model = model.get();
            _meshSkins.back().skin = skin;
        } else {
            delete skin;
            _meshSkins.pop_back();
        }
    }

    unsigned int materialCount = 0;
    if (!readCount(&materialCount, kStringLength)) return false;
    for (unsigned int i = 0; i < materialCount; ++i) {
        std::string name;
        if (!readString(&name)) return false;
        if (!model) continue;
        const std::string& materialPath = getMaterialPath();
        if (materialPath.empty()) continue;
        Material* material = Material::create((materialPath + "#" + name).c_str(), &_materialCache);
        if (material == nullptr) continue;
        model->setMaterial(material, mesh->getPartCount() > 0 ? static_cast<int>(i) : -1);
        material->release();
    }
    *out = model.release();
    return true;
}

MeshSkin* Bundle::readMeshSkin() {
    auto skin = std::make_unique<MeshSkin>();
    float bindShape[16];
    if (!readFloats(bindShape, 16)) return nullptr;
    skin->setBindShape(bindShape);

    SkinLoad load;
    unsigned int jointCount = 0;
    if (!readCount(&jointCount, kStringLength) || jointCount == 0) return nullptr;
    skin->setJointCount(jointCount);
    load.joints.resize(jointCount);
    for (std::string& joint : load.joints) {
        if (!readString(&joint)) return nullptr;
    }
    unsigned int poseCount = 0;
    if (!readU32(&poseCount)) return nullptr;
    if (poseCount != 0) {
        if (jointCount > bytesLeft() / kMatrixBytes) return nullptr;
        load.inverseBindPoses.resize(jointCount);
        for (Matrix& pose : load.inverseBindPoses) {
            if (!readMatrix(&pose)) return nullptr;
        }
    }
    _meshSkins.push_back(std::move(load));
    return skin.release();
}

void Bundle::tagModelNode(Node* node, Model* model) {
    Mesh* mesh = model->getMesh();
    bool occluder = false;
    bool transparent = false;
    if (mesh != nullptr && mesh->getPartCount() > 0) {
        for (unsigned int i = 0; i < mesh->getPartCount() && !transparent; ++i) {
            if (!model->hasMaterial(i)) continue;
            Material* material = model->getMaterial(static_cast<int>(i));
            occluder = occluder || material->isDefined("OCCLUDER");
            transparent = material->getStateBlock()->getBlend();
        }
    } else if (Material* material = model->getMaterial(-1)) {
        occluder = material->isDefined("OCCLUDER");
        transparent = material->getStateBlock()->getBlend();
    }
    if (occluder) {
        node->setTag("occluder", "");
    } else if (transparent) {
        node->setTag("transparent", "");
    }
}

const std::string& Bundle::getMaterialPath() {
    if (_materialPath.empty()) {
        const std::size_t dot = _path.rfind('.');
        if (dot != std::string::npos && dot >= 3) {
            _materialPath = _path.substr(0, dot) + ".material";
            if (!FileSystem::fileExists(_materialPath.c_str())) _materialPath.clear();
        }
    }
    return _materialPath;
}

// Meshes --------------------------------------------------------------------------------------

Mesh* Bundle::loadMesh(const char* id) {
    const long int position = _stream->position();
    if (position < 0 || seekTo(id, MESH) == nullptr) return nullptr;
    std::unique_ptr<MeshData> data(readMeshData());
    const bool back = _stream->seek(position, SEEK_SET);
    if (!data || !back) return nullptr;

    RefPtr<Mesh> mesh(Mesh::createMesh(data->vertexFormat, data->vertexCount, false));
    if (!mesh) return nullptr;
    mesh->setUrl(_path + "#" + id);
    mesh->setVertexData(data->vertexData.data(), 0, data->vertexCount);
    mesh->setBoundingBox(data->boundingBox);
    mesh->setBoundingSphere(data->boundingSphere);
    for (const MeshPartData* partData : data->parts) {
        MeshPart* part = mesh->addPart(static_cast<Mesh::PrimitiveType>(partData->primitiveType),
                                       static_cast<Mesh::IndexFormat>(partData->indexFormat),
                                       partData->indexCount, false);
        if (part == nullptr) return nullptr;
        part->setIndexData(partData->indexData.data(), 0, partData->indexCount);
    }
    return mesh.release();
}

Bundle::MeshData* Bundle::readMeshData() {
    unsigned int elementCount = 0;
    if (!readCount(&elementCount, 8) || elementCount == 0) return nullptr;
    std::vector<VertexFormat::Element> elements(elementCount);
    for (VertexFormat::Element& element : elements) {
        unsigned int usage = 0;
        if (!readU32(&usage) || !readU32(&element.size)) return nullptr;
        // GL attributes take 1 to 4 components; a zero-sized vertex would divide by zero.
        if (element.size == 0 || element.size > 4) return nullptr;
        element.usage = static_cast<VertexFormat::Usage>(usage);
    }
    auto data = std::make_unique<MeshData>(VertexFormat(elements.data(), elementCount));

    unsigned int vertexBytes = 0;
    if (!readU32(&vertexBytes) || vertexBytes == 0 || vertexBytes > bytesLeft()) return nullptr;
    data->vertexData.resize(vertexBytes);
    if (_stream->read(data->vertexData.data(), 1, vertexBytes) != vertexBytes) return nullptr;
    data->vertexCount = vertexBytes / data->vertexFormat.getVertexSize();

    float bounds[10];
    if (!readFloats(bounds, 10)) return nullptr;
    data->boundingBox.set(Vector3(bounds[0], bounds[1], bounds[2]),
                          Vector3(bounds[3], bounds[4], bounds[5]));
    data->boundingSphere.set(Vector3(bounds[6], bounds[7], bounds[8]), bounds[9]);

    unsigned int partCount = 0;
    if (!readCount(&partCount, kMinPart)) return nullptr;
    for (unsigned int i = 0; i < partCount; ++i) {
        auto part = std::make_unique<MeshPartData>();
        unsigned int indexBytes = 0;
        if (!readU32(&part->primitiveType) || !readU32(&part->indexFormat) ||
            !isKnownIndexFormat(part->indexFormat) || !readU32(&indexBytes) ||
            indexBytes > bytesLeft())
            return nullptr;
        part->indexCount = indexBytes / indexSizeOf(part->indexFormat);
        part->indexData.resize(indexBytes);
        if (indexBytes != 0 && _stream->read(part->indexData.data(), 1, indexBytes) != indexBytes)
            return nullptr;
        // An index past the last vertex would make the GPU read past the vertex buffer.
        if (part->indexCount > 0 && largestIndex(*part) >= data->vertexCount) return nullptr;
        data->parts.push_back(part.release());
    }
    return data.release();
}

// Animations ----------------------------------------------------------------------------------

bool Bundle::readAnimations(Scene* scene) {
    unsigned int animationCount = 0;
    if (!readCount(&animationCount, kMinAnimation)) return false;
    for (unsigned int i = 0; i < animationCount; ++i) {
        if (!readAnimation(scene)) return false;
    }
    return true;
}

bool Bundle::readAnimation(Scene* scene) {
    std::string animationId;
    unsigned int channelCount = 0;
    if (!readString(&animationId) || !readCount(&channelCount, kMinChannel)) return false;
    Animation* animation = nullptr;
    for (unsigned int i = 0; i < channelCount; ++i) {
        if (!readAnimationChannel(scene, &animation, animationId)) return false;
    }
    return true;
}

bool Bundle::readAnimationChannel(Scene* scene, Animation** animation,
                                  const std::string& animationId) {
    std::string targetId;
    unsigned int attribute = 0;
    if (!readString(&targetId) || targetId.empty() || !readU32(&attribute)) return false;
    Node* target = scene != nullptr ? scene->findNode(targetId.c_str(), true, true) : nullptr;
    return readAnimationChannelData(animation, animationId, target, attribute);
}

bool Bundle::readAnimationChannelData(Animation** animation, const std::string& animationId,
                                      Node* target, unsigned int attribute) {
    std::vector<unsigned int> keyTimes;
    std::vector<float> keyValues;
    unsigned int count = 0;

    if (!readCount(&count, 4)) return false;
    keyTimes.resize(count);
    for (unsigned int& time : keyTimes) {
        if (!readU32(&time)) return false;
    }
    if (!readCount(&count, 4)) return false;
    keyValues.resize(count);
    if (!readFloats(keyValues.data(), count)) return false;
    // In-tangents, out-tangents and interpolations: every channel is linear.
    for (int skipped = 0; skipped < 3; ++skipped) {
        if (!readCount(&count, 4) || !skipBytes(static_cast<std::size_t>(count) * 4)) return false;
    }

    if (target == nullptr) return true;
    if (keyTimes.empty() || keyValues.empty()) {
        *animation = nullptr;
        return true;
    }
    // Fewer values than the keys need would be read past: skipped as an absent target is.
    const unsigned int components =
        target->getAnimationPropertyComponentCount(static_cast<int>(attribute));
    if (components != static_cast<unsigned int>(-1) &&
        keyValues.size() < static_cast<std::size_t>(keyTimes.size()) * components)
        return true;

    const unsigned int keyCount = static_cast<unsigned int>(keyTimes.size());
    if (*animation != nullptr) {
        (*animation)->createChannel(target, static_cast<int>(attribute), keyCount, keyTimes.data(),
                                    keyValues.data(), Curve::LINEAR);
    } else {
        *animation = target->createAnimation(animationId.c_str(), static_cast<int>(attribute),
                                             keyCount, keyTimes.data(), keyValues.data(),
                                             Curve::LINEAR);
    }
    return true;
}

bool Bundle::bindTrackedAnimations() {
    for (const Reference& reference : _references) {
        if (reference.type != ANIMATIONS) continue;
        if (!seekToOffset(reference.offset)) return false;
        unsigned int animationCount = 0;
        if (!readCount(&animationCount, kMinAnimation)) return false;
        for (unsigned int i = 0; i < animationCount; ++i) {
            std::string animationId;
            unsigned int channelCount = 0;
            if (!readString(&animationId) || !readCount(&channelCount, kMinChannel)) return false;
            Animation* animation = nullptr;
            for (unsigned int c = 0; c < channelCount; ++c) {
                std::string targetId;
                unsigned int attribute = 0;
                if (!readString(&targetId) || targetId.empty() || !readU32(&attribute)) return false;
                auto found = _trackedNodes->find(targetId);
                Node* target = found != _trackedNodes->end() ? found->second : nullptr;
                if (!readAnimationChannelData(&animation, animationId, target, attribute))
                    return false;
            }
        }
    }
    return true;
}

// Skins ---------------------------------------------------------------------------------------

bool Bundle::setInitialWorldMatrix(Node* node) {
    if (_version[0] == 4) {
        node->setInitialWorldMatrix(node->getWorldMatrix());
    } else if (Model* model = dynamic_cast<Model*>(node->getDrawable())) {
        if (model->getSkin() != nullptr) node->setInitialWorldMatrix(model->getSkin()->getBindShape());
    }
    return true;
}

Node* Bundle::findOrReadJoint(const std::string& id, Scene* scene, Node* searchRoot, bool* readNow) {
    if (readNow != nullptr) *readNow = false;
    Node* node = scene != nullptr ? scene->findNode(id.c_str(), true, true) : nullptr;
    if (node == nullptr && searchRoot != nullptr) node = searchRoot->findNode(id.c_str(), true, true);
    if (node != nullptr) return node;
    auto found = _resolvedJoints->find(id);
    if (found != _resolvedJoints->end()) return found->second;
    // A skeleton completed earlier in this resolution may have taken the node out of the scene.
    for (const auto& entry : *_resolvedJoints) {
        if (Node* under = entry.second->findNode(id.c_str(), true, true)) return under;
    }
    if (_recordNeededAgain || seekTo(id.c_str(), NODE) == nullptr) return nullptr;
    // A node read here belongs to no tree yet; its reference stays with the skeleton. It is
    // remembered so that a second joint naming it (or a skin read with it naming a joint read
    // before) finds it instead of reading the file again without end.
    node = readNode(scene, searchRoot);
    if (node != nullptr) {
        (*_resolvedJoints)[id] = node;
        if (readNow != nullptr) *readNow = true;
    }
    return node;
}

void Bundle::resolveJointReferences(Scene* scene, Node* searchRoot) {
    std::map<std::string, Node*> resolved;
    _resolvedJoints = &resolved;
    // Reading a joint from the file can read further skinned models: their records are
    // appended and resolved in turn.
    bool ended = false;
    for (std::size_t s = 0; s < _meshSkins.size() && !ended && !_recordNeededAgain; ++s) {
        MeshSkin* skin = _meshSkins[s].skin;
        const std::size_t jointCount = _meshSkins[s].joints.size();
        for (std::size_t j = 0; j < jointCount; ++j) {
            const std::string joint = _meshSkins[s].joints[j];
            if (!startsWithHash(joint)) continue;
            Node* node = findOrReadJoint(joint.substr(1), scene, searchRoot, nullptr);
            if (node == nullptr) continue;
            if (j < _meshSkins[s].inverseBindPoses.size())
                node->setInverseBindPose(_meshSkins[s].inverseBindPoses[j]);
            skin->setJoint(node, static_cast<unsigned int>(j));
        }
        for (std::size_t j = 0; j < jointCount && !ended; ++j) {
            if (Node* joint = skin->getJoint(static_cast<unsigned int>(j)))
                ended = !completeSkeleton(joint, scene, searchRoot);
        }
        if (ended) break;
        for (std::size_t j = 0; j < jointCount; ++j) {
            Node* joint = skin->getJoint(static_cast<unsigned int>(j));
            if (joint == nullptr) continue;
            Node* root = joint;
            for (Node* parent = root->getParent();
                 parent != nullptr && parent->getType() == Node::JOINT &&
                 skin->getJointIndex(parent) != static_cast<unsigned int>(-1);
                 parent = parent->getParent()) {
                root = parent;
            }
            skin->addRootJoint(root);
        }
    }
    _resolvedJoints = nullptr;
    keepResolvedNodes(resolved);
    if (!ended || _recordNeededAgain) clearLoadSession();
}

void Bundle::keepResolvedNodes(const std::map<std::string, Node*>& resolved) {
    // A node that joined a tree is held by its parent: the reader's reference goes. This comes
    // first, since letting go of a node outside every tree below takes its subtree with it.
    for (const auto& entry : resolved) {
        if (entry.second->getParent() != nullptr) entry.second->release();
    }
    // One outside every tree is kept alive by the first skin whose joints lie under it (it is
    // their skeleton); no skin uses the others.
    for (const auto& entry : resolved) {
        Node* node = entry.second;
        if (node->getParent() != nullptr) continue;
        MeshSkin* holder = nullptr;
        for (const SkinLoad& load : _meshSkins) {
            for (unsigned int j = 0; holder == nullptr && j < load.skin->getJointCount(); ++j) {
                Node* top = load.skin->getJoint(j);
                while (top != nullptr && top->getParent() != nullptr) top = top->getParent();
                if (top == node) holder = load.skin;
            }
            if (holder != nullptr) break;
        }
        // A skin whose own model lies under the node would keep itself alive through it: such
        // a skeleton goes with the reader's reference, as an unused one does.
        Node* modelNode = holder != nullptr && holder->getModel() != nullptr ? holder->getModel()->getNode() : nullptr;
        bool cycle = false;
        for (Node* at = modelNode; at != nullptr && !cycle; at = at->getParent()) cycle = at == node;
        if (holder != nullptr && !cycle) {
            holder->holdNode(node);
        } else {
            node->release();
        }
    }
}

bool Bundle::completeSkeleton(Node* joint, Scene* scene, Node* searchRoot) {
    // Every topmost ancestor met: two records naming each other as parents would otherwise be
    // walked for ever.
    std::set<Node*> walked;
    Node* top = joint;
    while (true) {
        while (top->getParent() != nullptr) top = top->getParent();
        if (!walked.insert(top).second) return true;
        const Reference* reference = find(top->getId());
        if (reference == nullptr || !seekToOffset(reference->offset)) return false;
        if (!skipBytes(4 + (_version[0] == 4 ? 2 * kMatrixBytes : kMatrixBytes))) return false;
        std::string parentId;
        if (!readString(&parentId)) return false;
        if (parentId.empty()) return true;
        bool readNow = false;
        Node* parent = findOrReadJoint(parentId, scene, searchRoot, &readNow);
        if (parent == nullptr) return true;
        if (top->getParent() == nullptr && readNow) {
            // The parent's record does not hold the ancestor (or holds an ancestor of its own):
            // it is no part of the skeleton and nothing would ever release it.
            _resolvedJoints->erase(parentId);
            parent->release();
            return true;
        }
        top = parent;
    }
}

}  // namespace gameplay
