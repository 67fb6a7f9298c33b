#pragma once

#include <TooN/TooN.h>
#include <TooN/se3.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vision/base/layer.h"
#include "vision/base/serializable.h"
#include "vision/map/indexable.h"

namespace ostrel {

using Vec3f = TooN::Vector<3, float>;

// One point of a mesh. Only the position is stored; colour and normal are computed.
class Vertex : public Serializable {
  public:
    Vertex();

    Vec3f position;
    Vec3f color;
    Vec3f normal;
    bool hasNormal = false;

    void toCompositeData(std::map<std::string, Variant>& members,
                         SerializerCache& cache) const override;
    void fromCompositeData(std::map<std::string, Variant>& members,
                           SerializerCache& cache) override;
    std::unique_ptr<DeserializerChannel::EventAdapter> wrapMember(const std::string& name,
                                                                  SerializerCache& cache) override;
};

// One face: corners in winding order and, per corner, a key into the texture coordinates of the
// face's sub-mesh (-1: none). Centroid and normal are computed, not stored.
class Polygon : public Serializable {
  public:
    Polygon();

    std::vector<int> vertexIndices;
    std::vector<int> texCoordIndices;
    int subMeshIdx = 0;
    Vec3f centroid;
    Vec3f normal;

    void toCompositeData(std::map<std::string, Variant>& members,
                         SerializerCache& cache) const override;
    void fromCompositeData(std::map<std::string, Variant>& members,
                           SerializerCache& cache) override;
    std::unique_ptr<DeserializerChannel::EventAdapter> wrapMember(const std::string& name,
                                                                  SerializerCache& cache) override;
};

// One material: its name, diffuse and specular images (empty, 0 x 0, when absent) and the diffuse
// colour used where the diffuse image is empty. Copies share the images' pixels.
class Texture : public Serializable {
  public:
    Texture();

    std::string name;
    Layer<unsigned char> diffuseTexImage;
    Layer<unsigned char> specularTexImage;
    Vec3f diffuseReflectivity;

    void toCompositeData(std::map<std::string, Variant>& members,
                         SerializerCache& cache) const override;
    void fromCompositeData(std::map<std::string, Variant>& members,
                           SerializerCache& cache) override;
    std::unique_ptr<DeserializerChannel::EventAdapter> wrapMember(const std::string& name,
                                                                  SerializerCache& cache) override;
};

// The faces that share one texture, with that texture's coordinates (u, v, w) by key; v counts
// from the image's first row. The render lists hold, per face corner, x y z / x y z / u v.
class SubMeshData : public Serializable, public Indexable<SubMeshData> {
  public:
    SubMeshData() = default;

    std::vector<int> faceIndices;
    std::map<int, Vec3f> indivTexCoords;
    int textureId = -1;
    std::vector<float> renderPositions;
    std::vector<float> renderNormals;
    std::vector<float> renderTexCoords;

    void toCompositeData(std::map<std::string, Variant>& members,
                         SerializerCache& cache) const override;
    void fromCompositeData(std::map<std::string, Variant>& members,
                           SerializerCache& cache) override;
    std::unique_ptr<DeserializerChannel::EventAdapter> wrapMember(const std::string& name,
                                                                  SerializerCache& cache) override;
};

// Bounds and bounding sphere of the vertex positions; valid after computeMeshScale or a read.
class MeshScale : public Serializable {
  public:
    MeshScale();

    float xMin, xMax, yMin, yMax, zMin, zMax;
    float maxCoordValue;
    Vec3f bSphereCenter;
    float bSphereRadius;

    void toCompositeData(std::map<std::string, Variant>& members,
                         SerializerCache& cache) const override;
    void fromCompositeData(std::map<std::string, Variant>& members,
                           SerializerCache& cache) override;
    std::unique_ptr<DeserializerChannel::EventAdapter> wrapMember(const std::string& name,
                                                                  SerializerCache& cache) override;
};

// The textured mesh of a tracked object, built offline from OBJ/MTL files and stored with the
// object's map. Not locked: one thread at a time processes a mesh; sharing a loaded mesh for
// reading is safe.
//
// A stored mesh is untrusted: reading drops the faces whose vertex, texture-coordinate or
// sub-mesh indices name nothing, and the lines, points and sub-mesh face indices that name no
// vertex or kept face, with one warning line per mesh read. Every operation still skips what
// names no existing vertex, face or sub-mesh, so a mesh changed after reading never makes them
// read outside its lists either.
class Mesh : public Serializable {
  public:
    Mesh();

    std::vector<Vertex> vertices;
    std::vector<Polygon> faces;
    std::map<int, Texture> textures;
    std::vector<std::vector<int>> rawLines;
    std::vector<int> individualPoints;
    std::vector<SubMeshData> subMeshes;
    MeshScale meshScale;
    Vec3f extent;
    std::map<int, std::vector<int>> vertexFaces;
    std::map<std::pair<int, int>, std::vector<int>> edgeFaces;
    // Entry k is the flag of the k-th key of edgeFaces.
    std::vector<bool> edgeActive;
    std::map<std::pair<int, int>, int> edgeMidpoints;
    bool usedOffline = false;

    // ---- stored form ----
    void toCompositeData(std::map<std::string, Variant>& members,
                         SerializerCache& cache) const override;
    // Calls onLoaded when done, whatever was present.
    void fromCompositeData(std::map<std::string, Variant>& members,
                           SerializerCache& cache) override;
    std::unique_ptr<DeserializerChannel::EventAdapter> wrapMember(const std::string& name,
                                                                  SerializerCache& cache) override;
    // Drops the parts with invalid indices (see above; one warning line on standard output when
    // there were any), sets extent from meshScale and rebuilds the position and
    // texture-coordinate render lists.
    void onLoaded() override;

    // ---- processing ----
    // Pads texture images to multiples of 4 pixels (zero bytes right and bottom) and rescales the
    // coordinates of the sub-meshes using each padded texture. A specular image whose padding
    // would change its proportions differently from the diffuse image's is left unpadded, with a
    // warning line on standard output.
    void ensureMultipleOf4Textures();
    void computeMeshScale();
    // meshScale, or the scale computeMeshScale gives the vertices when the stored maxCoordValue,
    // bSphereRadius or bSphereCenter is not finite (or a length not positive): a stored map keeps
    // the scale as written, and its users divide by it.
    MeshScale usableMeshScale() const;
    // Fans every face into triangles; faces that collapse to two or one distinct corners, and
    // triangles of zero area, become raw lines or points.
    void convertMeshPolygonsToTriangles();
    // Face centroids and normals, vertexFaces, edgeFaces, edgeActive (all three made anew) and
    // the area-and-angle weighted vertex normals.
    void computeAttributesAndRelations();
    void updateSubMeshRenderingData();
    void computeVtxNormalsForSubMeshes();
    void usedOfflineOnly(bool used);
    // Scales, then rigidly moves, vertices and faces (normals renormalised, so a negative scale
    // flips them); recomputes meshScale and the render lists (renderNormals end empty).
    void applyGlobalTransformationAndScaleToMesh(const TooN::SE3<float>& transform, double scale);
    void applyGlobalTransformationToMesh(const TooN::SE3<float>& transform);
    void applyGlobalScaleToMesh(double scale);

    // ---- queries ----
    // The texture of `key`, or that of key 0 (created empty when absent) when `key` is absent.
    Texture& getTexture(int key);
    // Sets each edge's flag by the angle between its two faces (degrees); 0 sets every flag.
    void simplifyEdgeModel(double angle);
    // End points of the (active) edges in key order, then the raw-line segments.
    std::vector<Vec3f> getCoordinatesOfEdges(bool activeOnly) const;
    void getMeshEdges(std::vector<float>& out, bool activeOnly) const;
    std::vector<Vec3f> getCoordinatesOfVertices() const;
    std::vector<Vec3f> getVertexNormals() const;
    std::vector<Vec3f> getCoordinatesOfFaceCentroids() const;
    std::vector<Vec3f> getFaceNormals() const;
    void getMeshPointsAndColors(std::vector<float>& points, std::vector<float>& colors) const;
    void setUpKDTree() {}
    void clearKDTree() {}

    // ---- OBJ and MTL files ----
    // Reads an OBJ file (and the MTL files it names) into this mesh, which must be empty, then
    // runs the processing steps. false when the file does not open, is not a regular file, holds
    // no vertex or holds an unreadable index, when it holds more than objImportLimits() allow
    // (obj_import_limits.h), or when the process runs out of memory building it (the mesh is
    // then left empty).
    bool loadFromOBJ(const std::string& path);
    // The reading part of loadFromOBJ. Corners take the forms v, v/vt, v//vn and v/vt/vn;
    // indices count from 1, or back from the last record read so far when negative. A face,
    // line or point naming no record (0, beyond the records or the int range) is dropped with a
    // warning. Each MTL file is read once, however often "mtllib" names it. false when the file
    // does not open or is not a regular file, an index token is not a number, a record passes
    // objImportLimits() or memory runs out (the mesh is then left empty).
    bool loadMeshDataFromOBJFile(const std::string& path);
    // Reads the materials of the MTL file `name`, found only inside the folder `directoryPrefix`
    // names (the current folder when empty; a backslash separates folders too): absolute names and names
    // that lead out of that folder, through ".." or a link, count as files that do not open, and
    // so do folders, FIFOs and other files that are not regular. false when the file does not
    // open. Texture images are looked for the same way.
    bool loadMaterialDataFromMTLFile(const std::string& name, const std::string& directoryPrefix,
                                     std::map<std::string, int>& materialTable);
    // Decodes the JPEG or PNG file at `path` into `image` as RGBA. false for an empty path, a file
    // that does not open or is not a regular file (opening never waits), or one that gives no
    // image of at least 1 x 1 pixels.
    static bool openTextureImage(const std::string& path, Layer<unsigned char>& image);
    // Writes <dir>/<name>.mtl and <dir>/<name>.obj for a path <dir>/<name>.<ext>; a path without
    // a folder writes into the current folder. false, writing nothing, when a material in use has
    // a name the reader would not take back as written (a blank, a line break or another control
    // character, a trailing backslash); false too when the OBJ file cannot be written completely
    // or a file does not close cleanly.
    bool saveMeshDataToOBJFile(const std::string& path) const;

    // ---- tessellation and inverse UV mapping ----
    // Splits triangles until no edge is longer than a tenth of the largest extent component.
    void tessellateTriangles();
    void tessellateTriangle(const Polygon& face, std::vector<Polygon>& output, float threshold);
    // For each texture pixel of the sub-mesh at position `subMesh`, the surface point and face
    // normal under it, or the largest-float marker point and a zero normal.
    void inverseUVMapping(int subMesh, const std::vector<TooN::Vector<2, float>>& pixels,
                          std::vector<Vec3f>& points, std::vector<Vec3f>& normals) const;

  private:
    void clearAll();
    int midpointOf(int p, int q);
    void tessellate(const Polygon& face, std::vector<Polygon>& output, float threshold, int depth);
};

}  // namespace ostrel
