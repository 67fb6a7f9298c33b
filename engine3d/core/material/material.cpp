#include "engine3d/core/material/material.h"

#include <cstring>
#include <memory>

#include "engine3d/base/properties.h"
#include "engine3d/core/effect/effect.h"
#include "engine3d/core/material/material_parameter.h"
#include "engine3d/core/material/pass.h"
#include "engine3d/core/material/technique.h"
#include "engine3d/graphics/texture.h"

namespace gameplay {

namespace {

// The picker's flat colour, with the vertex shader, defines and state of the pass it mirrors.
constexpr char kPickingFragmentSource[] =
    "    #ifdef OPENGL_ES\n     precision highp float;\n     #endif\n     uniform vec4 "
    "u_diffuseColor;\n     void main()     {     gl_FragColor = u_diffuseColor;     }     ";
static_assert(sizeof(kPickingFragmentSource) == 163 + 1);
constexpr const char* kPickingId = "color_picking";

bool isNamed(Properties* properties, const char* name) {
    return std::strcmp(properties->getNamespace(), name) == 0;
}

bool isPassKey(const char* name) {
    return std::strcmp(name, "vertexShader") == 0 || std::strcmp(name, "fragmentShader") == 0 ||
           std::strcmp(name, "defines") == 0;
}

Texture::Wrap parseWrapMode(const char* value) {
    return value != nullptr && std::strcmp(value, "REPEAT") == 0 ? Texture::REPEAT : Texture::CLAMP;
}

Texture::Filter parseTextureFilterMode(const char* value, Texture::Filter fallback) {
    static const std::pair<const char*, Texture::Filter> kNames[] = {
        {"NEAREST", Texture::NEAREST},
        {"LINEAR", Texture::LINEAR},
        {"NEAREST_MIPMAP_NEAREST", Texture::NEAREST_MIPMAP_NEAREST},
        {"LINEAR_MIPMAP_NEAREST", Texture::LINEAR_MIPMAP_NEAREST},
        {"NEAREST_MIPMAP_LINEAR", Texture::NEAREST_MIPMAP_LINEAR},
        {"LINEAR_MIPMAP_LINEAR", Texture::LINEAR_MIPMAP_LINEAR}};
    if (value == nullptr) return fallback;
    for (const auto& [name, filter] : kNames) {
        if (std::strcmp(value, name) == 0) return filter;
    }
    return fallback;
}

void loadSampler(RenderState* renderState, Properties* sampler) {
    const char* name = sampler->getId();
    std::string path;
    if (name == nullptr || name[0] == '\0' || !sampler->getPath("path", &path)) return;
    const bool mipmap = sampler->getBool("mipmap");
    const Texture::Wrap wrapS = parseWrapMode(sampler->getString("wrapS"));
    const Texture::Wrap wrapT = parseWrapMode(sampler->getString("wrapT"));
    const Texture::Wrap wrapR =
        sampler->exists("wrapR") ? parseWrapMode(sampler->getString("wrapR")) : Texture::REPEAT;
    const Texture::Filter minFilter = parseTextureFilterMode(
        sampler->getString("minFilter"), mipmap ? Texture::NEAREST_MIPMAP_LINEAR : Texture::LINEAR);
    const Texture::Filter magFilter =
        parseTextureFilterMode(sampler->getString("magFilter"), Texture::LINEAR);
    Texture::Sampler* made = renderState->getParameter(name)->setValue(path.c_str(), mipmap);
    if (made != nullptr) {
        made->setWrapMode(wrapS, wrapT, wrapR);
        made->setFilterMode(minFilter, magFilter);
    }
}

// A vector or matrix value sets the parameter only when it parses.
template <typename Value>
void setParsed(RenderState* renderState, const char* name, Properties* properties,
               bool (Properties::*read)(const char*, Value*) const) {
    Value value;
    if ((properties->*read)(nullptr, &value)) renderState->getParameter(name)->setValue(value);
}

// The parameters, automatic bindings, samplers and fixed-function state of one level.
void loadRenderState(RenderState* renderState, Properties* properties) {
    properties->rewind();
    while (const char* name = properties->getNextProperty()) {
        if (isPassKey(name)) continue;
        switch (properties->getType()) {
            case Properties::NUMBER:
                renderState->getParameter(name)->setValue(properties->getFloat());
                break;
            case Properties::VECTOR2:
                setParsed<Vector2>(renderState, name, properties, &Properties::getVector2);
                break;
            case Properties::VECTOR3:
                setParsed<Vector3>(renderState, name, properties, &Properties::getVector3);
                break;
            case Properties::VECTOR4:
                setParsed<Vector4>(renderState, name, properties, &Properties::getVector4);
                break;
            case Properties::MATRIX:
                setParsed<Matrix>(renderState, name, properties, &Properties::getMatrix);
                break;
            default:
                renderState->setParameterAutoBinding(name, properties->getString());
                break;
        }
    }

    while (Properties* ns = properties->getNextNamespace()) {
        if (isNamed(ns, "sampler")) {
            loadSampler(renderState, ns);
        } else if (isNamed(ns, "renderState")) {
            ns->rewind();
            while (const char* name = ns->getNextProperty()) {
                renderState->getStateBlock()->setState(name, ns->getString());
            }
        }
    }
}

// Appends a pass read from passProperties to technique; false (nothing appended) when its
// effect cannot be made.
bool loadPass(Technique* technique, Properties* passProperties, Material::PassCallback callback,
              void* cookie, const char* fragmentSource, const char* fragmentKey,
              std::vector<Pass*>& passes, Pass* (*makePass)(const char*, Technique*)) {
    const char* vshPath = passProperties->getString("vertexShader");
    const char* fshPath = passProperties->getString("fragmentShader");
    const char* passDefines = passProperties->getString("defines");
    Pass* pass = makePass(passProperties->getId(), technique);
    loadRenderState(pass, passProperties);

    std::string defines = passDefines != nullptr ? passDefines : "";
    if (callback != nullptr) {
        const std::string extra = callback(pass, cookie);
        if (!extra.empty()) {
            if (!defines.empty()) defines += ";";
            defines += extra;
        }
    }
    if (!pass->initialize(vshPath, fshPath, defines.c_str(), fragmentSource, fragmentKey)) {
        pass->release();
        return false;
    }
    passes.push_back(pass);
    return true;
}

}  // namespace

// Friends of Pass and Technique build them here.
struct MaterialBuilder {
    static Pass* makePass(const char* id, Technique* technique) { return new Pass(id, technique); }
    static Technique* makeTechnique(const char* id, Material* material) {
        return new Technique(id, material);
    }
};

Material::~Material() {
    for (Technique* technique : _techniques) technique->release();
}

Material* Material::create(const char* url, PropertiesCache* cache) {
    return create(url, nullptr, nullptr, cache);
}

Material* Material::create(const char* url, PassCallback callback, void* cookie,
                           PropertiesCache* cache) {
    std::unique_ptr<Properties> properties(Properties::create(url, cache));
    if (!properties) return nullptr;
    Properties* material = properties.get();
    if (material->getNamespace()[0] == '\0') {
        material->rewind();
        material = material->getNextNamespace();
    }
    return create(material, callback, cookie);
}

Material* Material::create(Properties* materialProperties) {
    return create(materialProperties, nullptr, nullptr);
}

Material* Material::create(Properties* materialProperties, PassCallback callback, void* cookie) {
    if (materialProperties == nullptr || !isNamed(materialProperties, "material")) return nullptr;
    auto* material = new Material();
    loadRenderState(material, materialProperties);

    materialProperties->rewind();
    while (Properties* ns = materialProperties->getNextNamespace()) {
        if (!isNamed(ns, "technique")) continue;
        if (!material->loadTechnique(ns, callback, cookie)) {
            material->release();
            return nullptr;
        }
    }
    material->_currentTechnique = material->_techniques.empty() ? nullptr : material->_techniques[0];
    return material;
}

bool Material::loadTechnique(Properties* techniqueProperties, PassCallback callback, void* cookie) {
    Technique* technique = MaterialBuilder::makeTechnique(techniqueProperties->getId(), this);
    loadRenderState(technique, techniqueProperties);
    // Rebuilt from each pass: the one left mirrors the last.
    Technique* picking = MaterialBuilder::makeTechnique(kPickingId, this);

    techniqueProperties->rewind();
    while (Properties* ns = techniqueProperties->getNextNamespace()) {
        if (!isNamed(ns, "pass")) continue;
        if (!loadPass(technique, ns, callback, cookie, nullptr, nullptr, technique->_passes,
                      &MaterialBuilder::makePass)) {
            technique->release();
            picking->release();
            return false;
        }
        picking->releasePasses();
        loadPass(picking, ns, nullptr, nullptr, kPickingFragmentSource, kPickingId,
                 picking->_passes, &MaterialBuilder::makePass);

        const char* defines = ns->getString("defines");
        std::string text = defines != nullptr ? defines : "";
        std::size_t start = 0;
        while (start <= text.size()) {
            const std::size_t end = std::min(text.find(';', start), text.size());
            if (end > start) _defines.insert(text.substr(start, end - start));
            start = end + 1;
        }
    }

    _techniques.push_back(technique);
    if (picking->getPassCount() > 0) {
        loadRenderState(picking, techniqueProperties);
        _techniques.push_back(picking);
    } else {
        picking->release();
    }
    _currentTechnique = technique;
    return true;
}

Material* Material::create(Effect* effect) {
    if (effect == nullptr) return nullptr;
    auto* material = new Material();
    Technique* technique = MaterialBuilder::makeTechnique("", material);
    material->_techniques.push_back(technique);
    Pass* pass = MaterialBuilder::makePass("", technique);
    pass->_effect = effect;
    effect->addRef();
    technique->_passes.push_back(pass);
    material->_currentTechnique = technique;
    return material;
}

Material* Material::create(const char* vshPath, const char* fshPath, const char* defines) {
    auto* material = new Material();
    Technique* technique = MaterialBuilder::makeTechnique("", material);
    material->_techniques.push_back(technique);
    Pass* pass = MaterialBuilder::makePass("", technique);
    technique->_passes.push_back(pass);
    material->_currentTechnique = technique;
    if (!pass->initialize(vshPath, fshPath, defines)) {
        material->release();
        return nullptr;
    }
    return material;
}

Technique* Material::getTechniqueByIndex(unsigned int index) const {
    return index < _techniques.size() ? _techniques[index] : nullptr;
}

Technique* Material::getTechnique(const char* id) const {
    if (id == nullptr) return nullptr;
    for (Technique* technique : _techniques) {
        if (std::strcmp(technique->getId(), id) == 0) return technique;
    }
    return nullptr;
}

void Material::setTechnique(const char* id) {
    if (Technique* technique = getTechnique(id)) _currentTechnique = technique;
}

bool Material::isDefined(const char* name) const {
    return name != nullptr && _defines.count(name) != 0;
}

void Material::setNodeBinding(Node* node) {
    RenderState::setNodeBinding(node);
    for (Technique* technique : _techniques) technique->setNodeBinding(node);
}

Material* Material::clone(NodeCloneContext& context) const {
    auto* copy = new Material();
    RenderState::cloneInto(copy, context);
    for (Technique* technique : _techniques) {
        Technique* techniqueCopy = technique->clone(copy, context);
        copy->_techniques.push_back(techniqueCopy);
        if (technique == _currentTechnique) copy->_currentTechnique = techniqueCopy;
    }
    copy->_defines = _defines;
    return copy;
}

}  // namespace gameplay
