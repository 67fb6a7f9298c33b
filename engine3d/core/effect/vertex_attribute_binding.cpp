#include "engine3d/core/effect/vertex_attribute_binding.h"

#include <algorithm>
#include <cstdint>

#include "engine3d/core/effect/effect.h"
#include "engine3d/graphics/mesh.h"

namespace gameplay {

namespace {

struct BindingState {
    GLint maxVertexAttribs = 0;
    std::vector<VertexAttributeBinding*> cache;
};

BindingState& bindingState() {
    static BindingState s;
    return s;
}

// The effect's location for the usage, or -1.
GLint locationOf(const Effect& effect, VertexFormat::Usage usage) {
    const char* name = attributeNameOf(usage);
    if (name == nullptr) return -1;
    GLint location = effect.getVertexAttribute(name);
    if (location == -1 && usage == VertexFormat::TEXCOORD0) {
        location = effect.getVertexAttribute("a_texCoord0");
    }
    return location;
}

}  // namespace

const char* attributeNameOf(VertexFormat::Usage usage) {
    static const char* const kNames[] = {
        "a_position",    "a_normal",    "a_color",     "a_tangent",   "a_binormal",
        "a_blendWeights", "a_blendIndices", "a_texCoord", "a_texCoord1", "a_texCoord2",
        "a_texCoord3",   "a_texCoord4", "a_texCoord5", "a_texCoord6", "a_texCoord7"};
    const int value = static_cast<int>(usage);
    if (value < VertexFormat::POSITION || value > VertexFormat::TEXCOORD7) return nullptr;
    return kNames[value - VertexFormat::POSITION];
}

void VertexAttributeBinding::reset() {
    bindingState().maxVertexAttribs = 0;
    bindingState().cache.clear();
}

VertexAttributeBinding::~VertexAttributeBinding() {
    auto& cache = bindingState().cache;
    cache.erase(std::remove(cache.begin(), cache.end(), this), cache.end());
    if (_mesh != nullptr) _mesh->release();
    if (_effect != nullptr) _effect->release();
    if (_handle != 0) gl().glDeleteVertexArraysOES(1, &_handle);
}

VertexAttributeBinding* VertexAttributeBinding::create(Mesh* mesh, Effect* effect) {
    if (mesh == nullptr || effect == nullptr) return nullptr;
    for (VertexAttributeBinding* binding : bindingState().cache) {
        if (binding->_mesh == mesh && binding->_effect == effect) {
            binding->addRef();
            return binding;
        }
    }
    VertexAttributeBinding* binding = create(mesh, mesh->getVertexFormat(), nullptr, effect);
    if (binding != nullptr) bindingState().cache.push_back(binding);
    return binding;
}

VertexAttributeBinding* VertexAttributeBinding::create(const VertexFormat& vertexFormat,
                                                       void* vertexPointer, Effect* effect) {
    if (effect == nullptr) return nullptr;
    return create(nullptr, vertexFormat, vertexPointer, effect);
}

VertexAttributeBinding* VertexAttributeBinding::create(Mesh* mesh,
                                                       const VertexFormat& vertexFormat,
                                                       void* vertexPointer, Effect* effect) {
    if (bindingState().maxVertexAttribs == 0) {
        GLint slots = 0;
        gl().glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &slots);
        if (slots <= 0) return nullptr;
        bindingState().maxVertexAttribs = slots;
    }

    auto* binding = new VertexAttributeBinding();
    if (mesh != nullptr) {
        gl().glBindBuffer(GL_ARRAY_BUFFER, 0);
        gl().glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        gl().glGenVertexArraysOES(1, &binding->_handle);
        if (binding->_handle == 0) {
            binding->release();
            return nullptr;
        }
        gl().glBindVertexArrayOES(binding->_handle);
        gl().glBindBuffer(GL_ARRAY_BUFFER, mesh->getVertexBuffer());
        binding->_mesh = mesh;
        mesh->addRef();
    } else {
        binding->_attributes.resize(static_cast<std::size_t>(bindingState().maxVertexAttribs));
    }
    binding->_effect = effect;
    effect->addRef();

    // Offsets advance over every element, bound or not.
    // Over a mesh the address is 0 and the pointers are offsets into its buffer: the sum is
    // formed as an integer, never as arithmetic on a null pointer.
    const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(vertexPointer);
    std::uintptr_t offset = 0;
    for (unsigned int i = 0; i < vertexFormat.getElementCount(); ++i) {
        const VertexFormat::Element& element = vertexFormat.getElement(i);
        const GLint location = locationOf(*effect, element.usage);
        if (location != -1) {
            binding->setVertexAttribPointer(static_cast<GLuint>(location),
                                            static_cast<GLint>(element.size), GL_FLOAT, GL_FALSE,
                                            static_cast<GLsizei>(vertexFormat.getVertexSize()),
                                            reinterpret_cast<void*>(base + offset));
        }
        offset += static_cast<std::uintptr_t>(element.size) * 4u;
    }

    if (binding->_handle != 0) gl().glBindVertexArrayOES(0);
    return binding;
}

void VertexAttributeBinding::setVertexAttribPointer(GLuint index, GLint size, GLenum type,
                                                    GLboolean normalized, GLsizei stride,
                                                    void* pointer) {
    if (index >= static_cast<GLuint>(bindingState().maxVertexAttribs)) return;
    if (_handle != 0) {
        gl().glVertexAttribPointer(index, size, type, normalized, stride, pointer);
        gl().glEnableVertexAttribArray(index);
        return;
    }
    VertexAttribute& attribute = _attributes[index];
    attribute.enabled = true;
    attribute.size = size;
    attribute.type = type;
    attribute.normalized = normalized;
    attribute.stride = stride;
    attribute.pointer = pointer;
}

void VertexAttributeBinding::bind() {
    if (_handle != 0) {
        gl().glBindVertexArrayOES(_handle);
        return;
    }
    gl().glBindBuffer(GL_ARRAY_BUFFER, _mesh != nullptr ? _mesh->getVertexBuffer() : 0);
    for (std::size_t i = 0; i < _attributes.size(); ++i) {
        const VertexAttribute& a = _attributes[i];
        if (!a.enabled) continue;
        gl().glVertexAttribPointer(static_cast<GLuint>(i), a.size, a.type, a.normalized, a.stride,
                                   a.pointer);
        gl().glEnableVertexAttribArray(static_cast<GLuint>(i));
    }
}

void VertexAttributeBinding::unbind() {
    if (_handle != 0) {
        gl().glBindVertexArrayOES(0);
        return;
    }
    if (_mesh != nullptr) gl().glBindBuffer(GL_ARRAY_BUFFER, 0);
    for (std::size_t i = 0; i < _attributes.size(); ++i) {
        if (_attributes[i].enabled) gl().glDisableVertexAttribArray(static_cast<GLuint>(i));
    }
}

}  // namespace gameplay
