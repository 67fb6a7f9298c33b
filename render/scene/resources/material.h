#pragma once

#include <map>
#include <string>

#include "render/scene/resources/program.h"
#include "render/scene/resources/texture.h"

namespace norvaso::sdk_render_core {

// What a flat renderable draws with: a program and the surface it binds before drawing.
class IMaterial {
  public:
    virtual ~IMaterial() = default;
    virtual Program* getProgram() = 0;
    virtual void activateSurface() = 0;
    virtual void setParameter(const char* name, float value) = 0;
};

// Vertex colours times a colour the owner writes.
class ColorMaterial : public IMaterial {
  public:
    ColorMaterial(Program* program, float r = 1, float g = 1, float b = 1, float a = 1)
        : red(r), green(g), blue(b), alpha(a), program(program) {}
    Program* getProgram() override { return program; }
    void activateSurface() override {}
    void setParameter(const char*, float) override {}
    float getRed() const { return red; }
    float getGreen() const { return green; }
    float getBlue() const { return blue; }
    float getAlpha() const { return alpha; }

    float red;
    float green;
    float blue;
    float alpha;
    Program* program;
};

// One texture (not owned) and named float parameters of the program.
class SingleTextureMaterial : public IMaterial {
  public:
    SingleTextureMaterial(Program* program, Texture* texture) : program(program), texture(texture) {}
    Program* getProgram() override { return program; }
    // Binds the texture to unit 0 and sets the stored parameters, in name order. Nothing
    // without texture.
    void activateSurface() override;
    void setParameter(const char* name, float value) override;
    void setTexture(Texture* t) { texture = t; }

    Program* program;
    Texture* texture;
    std::map<std::string, float> parameters;

  private:
    void sendSurface();
};

// A disc cut out of the manager's circle texture, filled and outlined.
class CircleMaterial : public IMaterial {
  public:
    CircleMaterial(Texture* texture, Program* program) : texture(texture), program(program) {}
    Program* getProgram() override { return program; }
    void activateSurface() override;
    void setParameter(const char*, float) override {}

    Texture* texture;
    Program* program;
    float fillColor[4] = {1, 1, 1, 1};
    float outlineColor[4] = {0, 0, 0, 1};
    float outlineSize = 0;
};

// A material of several textures, for subclasses to give meaning to.
class MultiTextureMaterial : public IMaterial {
  public:
    Program* getProgram() override = 0;
    void activateSurface() override = 0;
    void setParameter(const char* name, float value) override = 0;
};

// Makes materials on the default programs and owns the circle texture.
class MaterialManager {
  public:
    MaterialManager();
    ~MaterialManager();
    MaterialManager(const MaterialManager&) = delete;
    MaterialManager& operator=(const MaterialManager&) = delete;

    // Each returns a new material owned by the caller.
    ColorMaterial* createColorMaterialWithDefaultProgram(float r, float g, float b, float a);
    CircleMaterial* createCircleMaterialWithDefaultProgram();
    SingleTextureMaterial* createSingleTextureMaterialWithDefaultProgram(Texture* texture);
    SingleTextureMaterial* createVideoTextureMaterialWithDefaultProgram(Texture* texture);
    SingleTextureMaterial* createVideoWithTransparencyTextureMaterialWithDefaultProgram(Texture* texture);

    ProgramManager* getProgramManager() const { return _programManager; }
    Texture* circleTexture() const { return _circleTexture; }
    // Builds the circle texture: red holds the squared distance from the centre, alpha is
    // opaque inside the inscribed disc.
    void init();
    // Deletes the circle texture's GL name and every program and shader. Materials made before
    // hold dangling programs afterwards: their owners make new ones.
    void pause();

  private:
    ProgramManager* _programManager;
    Texture* _circleTexture;
};

}  // namespace norvaso::sdk_render_core
