#pragma once

#include <string>
#include <vector>

#include "engine3d/base/matrix.h"
#include "engine3d/base/rectangle.h"
#include "engine3d/base/ref.h"
#include "engine3d/base/vector3.h"
#include "engine3d/base/vector4.h"
#include "engine3d/core/model/drawable.h"

namespace gameplay {

class Properties;
class SpriteBatch;
class Texture;

namespace testkit {
void resetParticleUpdateClock();
}

// Camera-facing textured particles with random start values, emitted at a rate from the node's
// place and drawn through a sprite batch of their own. Random values come from the C library's
// rand() (seed it with srand for a repeatable run). Updates gather their elapsed times in one
// clock shared by every emitter of the process and act only once it holds 8 ms.
//
// A started emitter without a node emits as if at the origin; an emitter draws only on a node
// in a scene whose active camera has a node.
//
// Threads: the render thread only, with the GL context current (the shared update clock is
// unguarded process-wide state).
class ParticleEmitter : public Ref, public Drawable {
    friend void testkit::resetParticleUpdateClock();

  public:
    enum BlendMode : int { BLEND_NONE = 0, BLEND_ALPHA = 1, BLEND_ADDITIVE = 2, BLEND_MULTIPLIED = 3 };

    // One live particle.
    struct Particle {
        Vector3 position;
        Vector3 velocity;
        Vector3 acceleration;
        Vector4 colorStart;
        Vector4 colorEnd;
        Vector4 color;
        float rotationPerParticleSpeed = 0.0f;
        float angle = 0.0f;
        Vector3 rotationAxis;
        float rotationSpeed = 0.0f;
        long energyStart = 0;
        long energy = 0;
        float sizeStart = 0.0f;
        float sizeEnd = 0.0f;
        float size = 0.0f;
        unsigned int frame = 0;
        float timeOnCurrentFrame = 0.0f;
    };

    // From a particle file (its top namespace, or the first child of an unnamed top).
    static ParticleEmitter* create(const char* url);
    // From a "particle" namespace whose first child is a "sprite" with a "path"; null otherwise
    // or when the texture cannot be loaded.
    static ParticleEmitter* create(Properties* properties);
    // Over the texture of the image file (with mipmaps); null when it cannot be loaded.
    static ParticleEmitter* create(const char* texturePath, BlendMode blendMode,
                                   unsigned int particleCountMax);

    // Particles per second (0: none); the time per emission is 1000 / rate ms.
    void setEmissionRate(unsigned int rate);
    unsigned int getEmissionRate() const { return _emissionRate; }
    // Starts emitting at the rate, the emission time from 0.
    void start();
    void stop();
    bool isStarted() const { return _started; }
    // Started, or on a node with live particles.
    bool isActive() const;
    // Emits that many particles at once, never beyond the maximum.
    void emitOnce(unsigned int particleCount);
    unsigned int getParticlesCount() const { return _particleCount; }
    // The live particles, getParticlesCount() of them.
    const Particle* getParticles() const { return _particles.data(); }

    void setEllipsoid(bool ellipsoid) { _ellipsoid = ellipsoid; }
    bool isEllipsoid() const { return _ellipsoid; }
    void setSize(float startMin, float startMax, float endMin, float endMax);
    float getSizeStartMin() const { return _sizeStartMin; }
    float getSizeStartMax() const { return _sizeStartMax; }
    float getSizeEndMin() const { return _sizeEndMin; }
    float getSizeEndMax() const { return _sizeEndMax; }
    // Particle life in milliseconds.
    void setEnergy(float energyMin, float energyMax);
    float getEnergyMin() const { return _energyMin; }
    float getEnergyMax() const { return _energyMax; }
    void setColor(const Vector4& start, const Vector4& startVariance, const Vector4& end,
                  const Vector4& endVariance);
    const Vector4& getColorStart() const { return _colorStart; }
    const Vector4& getColorStartVariance() const { return _colorStartVar; }
    const Vector4& getColorEnd() const { return _colorEnd; }
    const Vector4& getColorEndVariance() const { return _colorEndVar; }
    void setPosition(const Vector3& position, const Vector3& positionVariance);
    const Vector3& getPosition() const { return _position; }
    const Vector3& getPositionVariance() const { return _positionVar; }
    void setVelocity(const Vector3& velocity, const Vector3& velocityVariance);
    const Vector3& getVelocity() const { return _velocity; }
    const Vector3& getVelocityVariance() const { return _velocityVar; }
    void setAcceleration(const Vector3& acceleration, const Vector3& accelerationVariance);
    const Vector3& getAcceleration() const { return _acceleration; }
    const Vector3& getAccelerationVariance() const { return _accelerationVar; }
    // Spin of each particle's quad, radians per second.
    void setRotationPerParticle(float speedMin, float speedMax);
    // Turning of velocity and acceleration about an axis, radians per second.
    void setRotation(float speedMin, float speedMax, const Vector3& axis,
                     const Vector3& axisVariance);
    // Whether position, velocity and acceleration turn with the node.
    void setOrbit(bool orbitPosition, bool orbitVelocity, bool orbitAcceleration);

    // A new batch over texture (capacity: the particle maximum), with one frame covering it.
    // False (nothing changed) when texture is null or the batch cannot be made.
    bool setTexture(const char* texturePath, BlendMode blendMode);
    bool setTexture(Texture* texture, BlendMode blendMode);
    Texture* getTexture() const;
    void setBlendMode(BlendMode blendMode);
    BlendMode getBlendMode() const { return _blendMode; }
    SpriteBatch* getBatch() const { return _batch; }

    void setSpriteAnimated(bool animated) { _spriteAnimated = animated; }
    bool isSpriteAnimated() const { return _spriteAnimated; }
    void setSpriteLooped(bool looped) { _spriteLooped = looped; }
    bool isSpriteLooped() const { return _spriteLooped; }
    // New particles start on a random frame below the offset (0: on frame 0).
    void setSpriteFrameRandomOffset(int offset) { _spriteFrameRandomOffset = offset; }
    int getSpriteFrameRandomOffset() const { return _spriteFrameRandomOffset; }
    // Milliseconds per frame of a looped animation.
    void setSpriteFrameDuration(float duration);
    float getSpriteFrameDuration() const { return _spriteFrameDuration; }
    unsigned int getSpriteWidth() const { return _spriteTextureWidth; }
    unsigned int getSpriteHeight() const { return _spriteTextureHeight; }
    // Four texture coordinates (u1, v1, u2, v2) per frame; nothing for 0 frames or null.
    void setSpriteTexCoords(unsigned int frameCount, const float* texCoords);
    // Frames from texel rectangles; nothing for 0 frames or null.
    void setSpriteFrameCoords(unsigned int frameCount, const Rectangle* frameCoords);
    // A grid of width x height cells over the texture, filled row by row until frameCount
    // frames exist; nothing for 0 frames or a size not above 0.
    void setSpriteFrameCoords(unsigned int frameCount, int width, int height);
    unsigned int getSpriteFrameCount() const { return _spriteFrameCount; }
    const std::vector<float>& getSpriteTexCoords() const { return _spriteTextureCoords; }

    // The limit of live particles; raising it beyond the particle array grows the array.
    void setParticleCountMax(unsigned int max);
    unsigned int getParticleCountMax() const { return _particleCountMax; }

    // Emits and ages particles by elapsedTime milliseconds (see the class comment).
    void update(float elapsedTime);
    // Draws the live particles; 0 when inactive or without a camera to face.
    unsigned int draw(bool wireframe = false) override;
    // The same texture and settings, not started and without particles.
    Drawable* clone(NodeCloneContext& context) override;

    // A blend mode by name: "BLEND_NONE"/"NONE"/"BLEND_OPAQUE"/"OPAQUE", "BLEND_ALPHA"/"ALPHA"/
    // "BLEND_TRANSPARENT"/"TRANSPARENT", "BLEND_ADDITIVE"/"ADDITIVE",
    // "BLEND_MULTIPLIED"/"MULTIPLIED"; alpha for any other name.
    static BlendMode getBlendModeFromString(const char* name);

  private:
    explicit ParticleEmitter(unsigned int particleCountMax);
    ~ParticleEmitter() override;
    ParticleEmitter(const ParticleEmitter&) = delete;
    ParticleEmitter& operator=(const ParticleEmitter&) = delete;

    // The elapsed time the emitters have gathered towards their next update.
    static double& updateClock();

    unsigned int _particleCountMax;
    unsigned int _particleCount = 0;
    std::vector<Particle> _particles;
    unsigned int _emissionRate = 10;
    float _timePerEmission = 100.0f;
    bool _started = false;
    bool _ellipsoid = false;
    float _sizeStartMin = 1.0f;
    float _sizeStartMax = 1.0f;
    float _sizeEndMin = 1.0f;
    float _sizeEndMax = 1.0f;
    float _energyMin = 1000.0f;
    float _energyMax = 1000.0f;
    Vector4 _colorStart;
    Vector4 _colorStartVar;
    Vector4 _colorEnd;
    Vector4 _colorEndVar;
    Vector3 _position;
    Vector3 _positionVar;
    Vector3 _velocity;
    Vector3 _velocityVar;
    Vector3 _acceleration;
    Vector3 _accelerationVar;
    float _rotationPerParticleSpeedMin = 0.0f;
    float _rotationPerParticleSpeedMax = 0.0f;
    float _rotationSpeedMin = 0.0f;
    float _rotationSpeedMax = 0.0f;
    Vector3 _rotationAxis;
    Vector3 _rotationAxisVar;
    Matrix _rotation;
    SpriteBatch* _batch = nullptr;
    BlendMode _blendMode = BLEND_ALPHA;
    unsigned int _spriteTextureWidth = 0;
    unsigned int _spriteTextureHeight = 0;
    float _spriteTextureWidthRatio = 0.0f;
    float _spriteTextureHeightRatio = 0.0f;
    std::vector<float> _spriteTextureCoords;
    bool _spriteAnimated = false;
    bool _spriteLooped = false;
    unsigned int _spriteFrameCount = 1;
    int _spriteFrameRandomOffset = 0;
    float _spriteFrameDuration = 0.0f;
    float _spriteFrameDurationSecs = 0.0f;
    float _spritePercentPerFrame = 1.0f;
    bool _orbitPosition = false;
    bool _orbitVelocity = false;
    bool _orbitAcceleration = false;
    double _timeRunning = 0.0;
};

}  // namespace gameplay
