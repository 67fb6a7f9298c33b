#pragma once

#include <vector>

#include "engine3d/base/ref.h"
#include "engine3d/core/model/drawable.h"

namespace gameplay {

class Material;
class Mesh;
class MeshSkin;
class NodeCloneContext;

// Draws a mesh with materials: one shared material and, per mesh part, an optional material of
// its own. The model references its mesh and materials and owns its skin. Setting a material
// binds the mesh's vertex layout to each pass's effect and, on a node, the material's automatic
// bindings to that node.
//
// Threads: the render thread only, with the GL context current.
class Model : public Ref, public Drawable {
  public:
    // Takes a reference on mesh.
    static Model* create(Mesh* mesh);

    Mesh* getMesh() const { return _mesh; }
    unsigned int getMeshPartCount() const;

    // partIndex < 0: the shared material. Else the part's own material or the shared one; null
    // at or past the part material count.
    Material* getMaterial(int partIndex = -1) const;
    // partIndex -1 sets the shared material, 0 .. part count - 1 a part's; a null material
    // empties the slot (a part then falls back on the shared one).
    void setMaterial(Material* material, int partIndex = -1);
    // Materials made from shader files or a material file and set; null (nothing set) when they
    // cannot be made. The model holds the only reference.
    Material* setMaterial(const char* vshPath, const char* fshPath, const char* defines = nullptr,
                          int partIndex = -1);
    Material* setMaterial(const char* materialPath, int partIndex = -1);
    // True when that part has a material of its own.
    bool hasMaterial(unsigned int partIndex) const;

    MeshSkin* getSkin() const override { return _skin; }
    // The old skin is deleted; the model owns the new one.
    void setSkin(MeshSkin* skin);

    // Binds the materials' automatic bindings to node (null: to none).
    void setNode(Node* node) override;
    // Draws each part with its material's current technique (or the whole vertex buffer when
    // the mesh has no parts); wireframe draws triangles as line loops. Returns the mesh's part
    // count.
    unsigned int draw(bool wireframe = false) override;
    // Shares the mesh; clones the skin and the materials.
    Drawable* clone(NodeCloneContext& context) override;

  private:
    explicit Model(Mesh* mesh);
    ~Model() override;
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    // Grows the part material slots to the mesh's part count.
    void validatePartCount();
    void bindMaterial(Material* material);
    void drawPartWireframe(unsigned int primitiveType, unsigned int indexCount, unsigned int indexFormat);

    Mesh* _mesh;
    Material* _material = nullptr;
    unsigned int _partCount;
    std::vector<Material*> _partMaterials;
    MeshSkin* _skin = nullptr;
};

}  // namespace gameplay
