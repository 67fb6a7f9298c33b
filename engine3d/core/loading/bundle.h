#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine3d/base/bounding_box.h"
#include "engine3d/base/bounding_sphere.h"
#include "engine3d/base/matrix.h"
#include "engine3d/base/properties_cache.h"
#include "engine3d/base/ref.h"
#include "engine3d/graphics/vertex_format.h"

namespace gameplay {

class Animation;
class Camera;
class Light;
class Mesh;
class MeshSkin;
class Model;
class Node;
class Scene;
class Stream;

// A 3D bundle file (".gpb", little-endian records): a table of named objects (scenes, nodes,
// meshes, animations) followed by the objects, each reached by seeking to its offset. The
// bundle keeps its file open for its lifetime and builds engine objects straight from it.
// Loaded nodes that carry a model are tagged "occluder" or "transparent" from their
// materials; version 4 files carry a second, geometric transform per node.
//
// A bundle file is outside input (models are downloaded): no count, size, offset or index in it
// is trusted. Every count and size is bounded by the bytes left in the file (more is a short
// read, so nothing is allocated beyond what the file can fill); node records nest at most
// kMaxNodeDepth levels; a load reads each node record at most once (a file that needs one
// again fails the load, which bounds its work by the file's size); indices past the vertex count and vertex elements of 0 or more than 4
// components fail their mesh; unknown camera and light types fail their node record (what
// follows them has no known length). Failures are null or false results; nothing is printed.
//
// Threads: the render thread only. The list of open bundles and the per-load state (pending
// skins, tracked nodes) are unsynchronised.
class Bundle : public Ref {
public:
    // Reference types the reader uses; other types are listed only.
    enum ReferenceType : unsigned int { SCENE = 1, NODE = 2, ANIMATIONS = 3, MESH = 34 };

    // Node records nested deeper than this fail (the reader recurses per level).
    static constexpr unsigned int kMaxNodeDepth = 256;

    struct Reference {
        std::string id;
        unsigned int type = 0;
        unsigned int offset = 0;
    };

    // One index list of a mesh record.
    struct MeshPartData {
        unsigned int primitiveType = 4;  // GL_TRIANGLES; not stored in the file
        unsigned int indexFormat = 0x1405;
        unsigned int indexCount = 0;
        std::vector<unsigned char> indexData;
    };

    // A mesh record as the file holds it.
    struct MeshData {
        explicit MeshData(const VertexFormat& format) : vertexFormat(format) {}
        MeshData(const MeshData&) = delete;
        MeshData& operator=(const MeshData&) = delete;
        ~MeshData();

        VertexFormat vertexFormat;
        unsigned int vertexCount = 0;
        std::vector<unsigned char> vertexData;
        BoundingBox boundingBox;
        BoundingSphere boundingSphere;
        unsigned int primitiveType = 4;
        std::vector<MeshPartData*> parts;  // owned
    };

    // The open bundle of exactly this path (one more reference), else the file opened through
    // FileSystem with its header and reference table read (count 1). Null when the file does not
    // open, its identifier differs, its version is not 0 to 4 (4 only with minor 0), a reference
    // id is empty, or the table is cut short.
    static Bundle* create(const char* path);

    // The raw data of mesh "<file>#<id>", which the caller deletes; null for an empty url, one
    // without '#', a file that does not open as a bundle or a mesh it does not hold.
    static MeshData* readMeshData(const char* url);

    // The scene with that id (null: the first scene reference), with its animations bound and
    // its skins completed; null when there is none or its record is unreadable. The caller owns
    // one reference.
    Scene* loadScene(const char* id = nullptr);

    // The node with that id and its subtree, its skins completed and the bundle's animation
    // channels bound to the nodes this call loaded; a node already in `scene` is answered as it
    // is (one more reference). The caller owns one reference; null when it cannot be read.
    Node* loadNode(const char* id);
    Node* loadNode(const char* id, Scene* scene);

    // Mesh object `id` in a new mesh (one reference for the caller); null when it cannot be read
    // or fails its checks. The stream position is restored.
    Mesh* loadMesh(const char* id);

    bool contains(const char* id) const;
    unsigned int getObjectCount() const { return static_cast<unsigned int>(_references.size()); }
    // Null past the end.
    const char* getObjectId(unsigned int index) const;
    unsigned int getVersionMajor() const { return _version[0]; }
    unsigned int getVersionMinor() const { return _version[1]; }

private:
    // A skin read in the current load, waiting for its joints. The model (one reference) keeps
    // the skin alive whatever becomes of the node that holds it.
    struct SkinLoad {
        Model* model = nullptr;
        MeshSkin* skin = nullptr;
        std::vector<std::string> joints;
        std::vector<Matrix> inverseBindPoses;
    };

    Bundle(const char* path, unsigned char major, unsigned char minor,
           std::vector<Reference> references, Stream* stream);
    ~Bundle() override;
    Bundle(const Bundle&) = delete;
    Bundle& operator=(const Bundle&) = delete;

    // The bytes between the stream position and the end of the file.
    std::size_t bytesLeft() const;
    // False on a short read.
    bool readU8(unsigned char* out);
    bool readU32(unsigned int* out);
    bool readFloats(float* out, std::size_t count);
    bool readMatrix(Matrix* out);
    // Reads a length-prefixed string; false when it is cut short or longer than the file.
    bool readString(std::string* out);
    // A count of records of at least `minimumSize` bytes each; false when the file cannot hold
    // that many (a short read).
    bool readCount(unsigned int* out, std::size_t minimumSize);
    bool skipBytes(std::size_t count);

    const Reference* find(const char* id) const;
    const Reference* seekTo(const char* id, unsigned int type);
    const Reference* seekToFirstType(unsigned int type);
    bool seekToOffset(unsigned int offset);
    const char* getIdFromOffset() const;

    Node* readNode(Scene* scene, Node* searchRoot, unsigned int depth = 0);
    // Reads a node's child records and attaches them; false when one cannot be read.
    bool readChildren(Node* node, unsigned int childCount, Scene* scene, Node* searchRoot,
                      unsigned int depth);
    bool skipNode(unsigned int depth = 0);
    // False when the record cannot be read (short, or an unknown type); *camera may stay null.
    bool readCamera(Camera** camera);
    bool readLight(Light** light);
    bool readModel(Model** model);
    MeshSkin* readMeshSkin();
    MeshData* readMeshData();
    void tagModelNode(Node* node, Model* model);

    bool readAnimations(Scene* scene);
    bool readAnimation(Scene* scene);
    // Reads one channel; false when the record cannot be followed further. *animation is the
    // animation that the channel extended or started (unchanged when it was skipped).
    bool readAnimationChannel(Scene* scene, Animation** animation, const std::string& animationId);
    bool readAnimationChannelData(Animation** animation, const std::string& animationId,
                                  Node* target, unsigned int attribute);
    // Binds channels of every animations record to the nodes in _trackedNodes.
    bool bindTrackedAnimations();

    void resolveJointReferences(Scene* scene, Node* searchRoot);
    // The node of a joint reference: in the scene, under the search root, read before in this
    // resolution (or under such a node), else read from the file (then *readNow, when given, is
    // set).
    Node* findOrReadJoint(const std::string& id, Scene* scene, Node* searchRoot, bool* readNow);
    // Loads the parents of the joint's topmost ancestor as the file names them. False ends the
    // resolution (an ancestor not in the table, a failed seek or a short read).
    bool completeSkeleton(Node* joint, Scene* scene, Node* searchRoot);
    // Gives each node read from the file for the skeletons the owner that keeps it alive.
    void keepResolvedNodes(const std::map<std::string, Node*>& resolved);
    bool setInitialWorldMatrix(Node* node);
    void clearLoadSession();
    // Clears the state of the previous load: pending skins and the records read.
    void startLoad();
    const std::string& getMaterialPath();

    unsigned char _version[2];
    std::string _path;
    std::string _materialPath;
    std::vector<Reference> _references;
    Stream* _stream;
    std::size_t _length;
    std::vector<SkinLoad> _meshSkins;
    std::map<std::string, Node*>* _trackedNodes = nullptr;
    // The nodes whose records are being read, outermost first.
    std::vector<Node*> _reading;
    // Nodes read from the file while joints are resolved (no tree holds them yet).
    std::map<std::string, Node*>* _resolvedJoints = nullptr;
    // The offsets of the node records read in the current load. Each record is read at most
    // once per load: a file whose skeletons need a record again (each read of it can bring new
    // skins that need it once more) fails its load instead of reading without end.
    std::set<long int> _nodeRecordsRead;
    bool _recordNeededAgain = false;
    PropertiesCache _materialCache;
};

}  // namespace gameplay
