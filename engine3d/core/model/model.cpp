#include "engine3d/core/model/model.h"

#include <cstdint>

#include "engine3d/core/effect/vertex_attribute_binding.h"
#include "engine3d/core/material/material.h"
#include "engine3d/core/material/pass.h"
#include "engine3d/core/material/technique.h"
#include "engine3d/core/model/mesh_skin.h"
#include "engine3d/graphics/mesh.h"

namespace gameplay {

namespace {

// Every pass of every technique of material.
template <typename Visit>
void forEachPass(Material* material, Visit visit) {
    for (unsigned int t = 0; t < material->getTechniqueCount(); ++t) {
        Technique* technique = material->getTechniqueByIndex(t);
        for (unsigned int p = 0; p < technique->getPassCount(); ++p) {
            visit(technique->getPassByIndex(p));
        }
    }
}

const void* byteOffset(unsigned int offset) {
    return reinterpret_cast<const void*>(static_cast<std::uintptr_t>(offset));
}

}  // namespace

Model::Model(Mesh* mesh) : _mesh(mesh), _partCount(mesh != nullptr ? mesh->getPartCount() : 0) {
    if (_mesh != nullptr) _mesh->addRef();
}

Model::~Model() {
    if (_material != nullptr) _material->release();
    for (Material* material : _partMaterials) {
        if (material != nullptr) material->release();
    }
    delete _skin;
    if (_mesh != nullptr) _mesh->release();
}

Model* Model::create(Mesh* mesh) {
    return new Model(mesh);
}

unsigned int Model::getMeshPartCount() const {
    return _mesh != nullptr ? _mesh->getPartCount() : 0;
}

Material* Model::getMaterial(int partIndex) const {
    if (partIndex < 0) return _material;
    const auto index = static_cast<unsigned int>(partIndex);
    if (index >= _partCount) return nullptr;
    if (index < _partMaterials.size() && _partMaterials[index] != nullptr) {
        return _partMaterials[index];
    }
    return _material;
}

bool Model::hasMaterial(unsigned int partIndex) const {
    return partIndex < _partMaterials.size() && _partMaterials[partIndex] != nullptr;
}

void Model::validatePartCount() {
    const unsigned int partCount = getMeshPartCount();
    // Parts are never removed from a mesh: the slots only grow.
    if (_partMaterials.size() < partCount) _partMaterials.resize(partCount, nullptr);
    if (_partCount < partCount) _partCount = partCount;
}

void Model::setMaterial(Material* material, int partIndex) {
    Material** slot = nullptr;
    if (partIndex == -1) {
        slot = &_material;
    } else if (partIndex >= 0 && static_cast<unsigned int>(partIndex) < getMeshPartCount()) {
        validatePartCount();
        slot = &_partMaterials[static_cast<unsigned int>(partIndex)];
    }

    if (slot != nullptr) {
        Material* previous = *slot;
        if (material != nullptr) material->addRef();
        *slot = material;
        if (previous != nullptr) {
            forEachPass(previous, [](Pass* pass) { pass->setVertexAttributeBinding(nullptr); });
            previous->release();
        }
    }

    if (material != nullptr) bindMaterial(material);
}

void Model::bindMaterial(Material* material) {
    forEachPass(material, [this](Pass* pass) {
        VertexAttributeBinding* binding = VertexAttributeBinding::create(_mesh, pass->getEffect());
        pass->setVertexAttributeBinding(binding);
        if (binding != nullptr) binding->release();
    });
    if (_node != nullptr) material->setNodeBinding(_node);
}

Material* Model::setMaterial(const char* vshPath, const char* fshPath, const char* defines,
                             int partIndex) {
    // A part index that selects no slot would leave the model's only reference nowhere.
    if (partIndex < -1 || (partIndex >= 0 && static_cast<unsigned int>(partIndex) >= getMeshPartCount())) {
        return nullptr;
    }
    Material* material = Material::create(vshPath, fshPath, defines);
    if (material == nullptr) return nullptr;
    setMaterial(material, partIndex);
    material->release();
    return material;
}

Material* Model::setMaterial(const char* materialPath, int partIndex) {
    if (partIndex < -1 || (partIndex >= 0 && static_cast<unsigned int>(partIndex) >= getMeshPartCount())) {
        return nullptr;
    }
    Material* material = Material::create(materialPath);
    if (material == nullptr) return nullptr;
    setMaterial(material, partIndex);
    material->release();
    return material;
}

void Model::setSkin(MeshSkin* skin) {
    if (_skin == skin) return;
    delete _skin;
    _skin = skin;
    if (_skin != nullptr) _skin->_model = this;
}

void Model::setNode(Node* node) {
    Drawable::setNode(node);
    // Detached, the materials let go of the node too: it may be on its way out, and a model
    // drawn afterwards must not read it.
    if (_material != nullptr) _material->setNodeBinding(node);
    for (Material* material : _partMaterials) {
        if (material != nullptr) material->setNodeBinding(node);
    }
}

// --- Drawing ---------------------------------------------------------------------------------

unsigned int Model::draw(bool wireframe) {
    if (_mesh == nullptr) return 0;
    const unsigned int partCount = _mesh->getPartCount();
    if (partCount == 0) {
        Technique* technique = _material != nullptr ? _material->getTechnique() : nullptr;
        if (technique == nullptr) return 0;
        const GLenum primitive = _mesh->getPrimitiveType();
        const unsigned int vertexCount = _mesh->getVertexCount();
        for (unsigned int p = 0; p < technique->getPassCount(); ++p) {
            Pass* pass = technique->getPassByIndex(p);
            pass->bind();
            gl().glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
            if (wireframe && primitive == GL_TRIANGLES) {
                for (unsigned int i = 0; i < vertexCount; i += 3) gl().glDrawArrays(GL_LINE_LOOP, i, 3);
            } else if (wireframe && primitive == GL_TRIANGLE_STRIP && vertexCount >= 3) {
                for (unsigned int i = 2; i < vertexCount; ++i) gl().glDrawArrays(GL_LINE_LOOP, i - 2, 3);
            } else {
                gl().glDrawArrays(primitive, 0, vertexCount);
            }
            pass->unbind();
        }
        return 0;
    }

    // Parts that share a one-pass material draw with the pass bound for the first of them:
    // nothing between their draws changes the program, uniforms, textures or states it set.
    Pass* bound = nullptr;
    for (unsigned int i = 0; i < partCount; ++i) {
        MeshPart* part = _mesh->getPart(i);
        // A part added after the slots were last sized waits for a material of its own.
        Material* material = getMaterial(static_cast<int>(i));
        Technique* technique = material != nullptr ? material->getTechnique() : nullptr;
        if (technique == nullptr) continue;
        for (unsigned int p = 0; p < technique->getPassCount(); ++p) {
            Pass* pass = technique->getPassByIndex(p);
            if (pass == bound) {
                pass->rebindVertexLayout();
            } else {
                pass->bind();
                bound = pass;
            }
            gl().glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, part->getIndexBuffer());
            const unsigned int indexSize = indexSizeOf(part->getIndexFormat());
            if (wireframe && indexSize != 0) {
                drawPartWireframe(part->getPrimitiveType(), part->getIndexCount(), part->getIndexFormat());
            } else {
                gl().glDrawElements(part->getPrimitiveType(), static_cast<GLsizei>(part->getIndexCount()),
                                    part->getIndexFormat(), nullptr);
            }
            pass->unbind();
        }
    }
    return partCount;
}

void Model::drawPartWireframe(unsigned int primitiveType, unsigned int indexCount,
                              unsigned int indexFormat) {
    const unsigned int indexSize = indexSizeOf(indexFormat);
    if (primitiveType == GL_TRIANGLES) {
        for (unsigned int i = 0; i < indexCount; i += 3) {
            gl().glDrawElements(GL_LINE_LOOP, 3, indexFormat, byteOffset(i * indexSize));
        }
    } else if (primitiveType == GL_TRIANGLE_STRIP) {
        for (unsigned int i = 2; i < indexCount; ++i) {
            gl().glDrawElements(GL_LINE_LOOP, 3, indexFormat, byteOffset((i - 2) * indexSize));
        }
    } else {
        gl().glDrawElements(primitiveType, static_cast<GLsizei>(indexCount), indexFormat, nullptr);
    }
}

Drawable* Model::clone(NodeCloneContext& context) {
    Model* copy = create(_mesh);
    if (_skin != nullptr) copy->setSkin(_skin->clone(context));
    if (_material != nullptr) {
        Material* material = _material->clone(context);
        if (material == nullptr) return copy;
        copy->setMaterial(material);
        material->release();
    }
    for (std::size_t i = 0; i < _partMaterials.size(); ++i) {
        if (_partMaterials[i] == nullptr) continue;
        Material* material = _partMaterials[i]->clone(context);
        copy->setMaterial(material, static_cast<int>(i));
        material->release();
    }
    return copy;
}

}  // namespace gameplay
