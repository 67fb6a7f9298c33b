#pragma once

#include <string>

#include "engine3d/graphics/gl.h"

namespace gameplay {

class Effect;

// One active uniform of one effect's program, or one element of a uniform array found by name.
// Owned by its effect, which deletes it.
class Uniform {
  public:
    const std::string& getName() const { return _name; }
    // The GL type (GL_FLOAT_MAT4, GL_SAMPLER_2D, ...).
    GLenum getType() const { return _type; }
    Effect* getEffect() const { return _effect; }
    GLint getLocation() const { return _location; }
    // For samplers, the first texture unit given to the uniform; else 0.
    unsigned int getIndex() const { return _index; }

  private:
    friend class Effect;

    Uniform(std::string name, GLint location, GLenum type, unsigned int index, Effect* effect)
        : _name(std::move(name)), _location(location), _type(type), _index(index),
          _effect(effect) {}

    std::string _name;
    GLint _location = -1;
    GLenum _type = 0;
    unsigned int _index = 0;
    Effect* _effect = nullptr;
};

}  // namespace gameplay
