#include "engine3d/stock/particle_emitter.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine3d/base/properties.h"
#include "engine3d/base/vector2.h"
#include "engine3d/core/scene/camera.h"
#include "engine3d/core/scene/node.h"
#include "engine3d/core/scene/scene.h"
#include "engine3d/graphics/texture.h"
#include "engine3d/stock/sprite_batch.h"
#include "engine3d/stock/sprite_support.h"

namespace gameplay {

namespace {

// Updates act once this much time (ms) has gathered over all emitters.
constexpr double kUpdateIntervalMs = 8.0;
constexpr unsigned int kDefaultParticleCountMax = 100;
constexpr unsigned int kDefaultEmissionRate = 10;

// rand() scaled by 2^-31: [0, 1) for the C library's range.
double random01() { return static_cast<double>(std::rand()) / 2147483648.0; }

float randomScalar(float min, float max) {
    return static_cast<float>(min + (static_cast<double>(max) - min) * random01());
}

// value + variance x (2r - 1), a draw per component in order.
float randomAround(float value, float variance) {
    return static_cast<float>(value + variance * (2.0 * random01() - 1.0));
}

Vector3 randomInBox(const Vector3& value, const Vector3& variance) {
    Vector3 result;
    result.x = randomAround(value.x, variance.x);
    result.y = randomAround(value.y, variance.y);
    result.z = randomAround(value.z, variance.z);
    return result;
}

Vector4 randomColor(const Vector4& value, const Vector4& variance) {
    Vector4 result;
    result.x = randomAround(value.x, variance.x);
    result.y = randomAround(value.y, variance.y);
    result.z = randomAround(value.z, variance.z);
    result.w = randomAround(value.w, variance.w);
    return result;
}

// A point of the unit ball (drawn in the cube until it falls inside), scaled and moved.
Vector3 randomInEllipsoid(const Vector3& center, const Vector3& scale) {
    Vector3 point;
    do {
        point.x = static_cast<float>(2.0 * random01() - 1.0);
        point.y = static_cast<float>(2.0 * random01() - 1.0);
        point.z = static_cast<float>(2.0 * random01() - 1.0);
    } while (point.length() > 1.0f);
    return Vector3(point.x * scale.x + center.x, point.y * scale.y + center.y,
                   point.z * scale.z + center.z);
}

// A life in whole milliseconds (truncated), held within what a long holds.
long wholeMilliseconds(float milliseconds) {
    constexpr double kLimit = 9.0e18;
    const double value = milliseconds;
    if (!(value > -kLimit)) return value != value ? 0 : static_cast<long>(-kLimit);
    return static_cast<long>(value < kLimit ? value : kLimit);
}

}  // namespace

double& ParticleEmitter::updateClock() {
    static double gathered = 0.0;
    return gathered;
}

ParticleEmitter::ParticleEmitter(unsigned int particleCountMax)
    : _particleCountMax(particleCountMax),
      _particles(particleCountMax),
      _colorStart(0.0f, 0.0f, 0.0f, 0.0f),
      _colorStartVar(0.0f, 0.0f, 0.0f, 0.0f),
      _colorEnd(1.0f, 1.0f, 1.0f, 1.0f),
      _colorEndVar(0.0f, 0.0f, 0.0f, 0.0f),
      _position(0.0f, 0.0f, 0.0f),
      _positionVar(0.0f, 0.0f, 0.0f),
      _velocity(0.0f, 0.0f, 0.0f),
      _velocityVar(1.0f, 1.0f, 1.0f),
      _acceleration(0.0f, 0.0f, 0.0f),
      _accelerationVar(0.0f, 0.0f, 0.0f),
      _rotationAxis(0.0f, 0.0f, 0.0f),
      _rotationAxisVar(0.0f, 0.0f, 0.0f) {}

ParticleEmitter::~ParticleEmitter() { delete _batch; }

// --- Creation --------------------------------------------------------------------------------

ParticleEmitter* ParticleEmitter::create(const char* texturePath, BlendMode blendMode,
                                         unsigned int particleCountMax) {
    Texture* texture = texturePath != nullptr ? Texture::create(texturePath, true) : nullptr;
    if (texture == nullptr) return nullptr;
    auto* emitter = new ParticleEmitter(particleCountMax);
    const bool textured = emitter->setTexture(texture, blendMode);
    texture->release();
    if (!textured) {
        emitter->release();
        return nullptr;
    }
    return emitter;
}

ParticleEmitter* ParticleEmitter::create(const char* url) {
    std::unique_ptr<Properties> properties(Properties::create(url));
    if (!properties) return nullptr;
    Properties* particle = properties.get();
    if (particle->getNamespace()[0] == '\0') {
        particle->rewind();
        particle = particle->getNextNamespace();
    }
    return create(particle);
}

ParticleEmitter* ParticleEmitter::create(Properties* properties) {
    if (properties == nullptr || std::strcmp(properties->getNamespace(), "particle") != 0) {
        return nullptr;
    }
    properties->rewind();
    Properties* sprite = properties->getNextNamespace();
    if (sprite == nullptr || std::strcmp(sprite->getNamespace(), "sprite") != 0) return nullptr;
    std::string texturePath;
    if (!sprite->getPath("path", &texturePath)) return nullptr;
    const char* blendName = sprite->getString("blendMode");
    if (blendName == nullptr) blendName = sprite->getString("blending");

    const int countMax = properties->getInt("particleCountMax");
    ParticleEmitter* emitter =
        create(texturePath.c_str(), getBlendModeFromString(blendName),
               countMax > 0 ? static_cast<unsigned int>(countMax) : kDefaultParticleCountMax);
    if (emitter == nullptr) return nullptr;

    const int rate = properties->getInt("emissionRate");
    emitter->setEmissionRate(rate > 0 ? static_cast<unsigned int>(rate) : kDefaultEmissionRate);
    emitter->setEllipsoid(properties->getBool("ellipsoid"));
    emitter->setSize(properties->getFloat("sizeStartMin"), properties->getFloat("sizeStartMax"),
                     properties->getFloat("sizeEndMin"), properties->getFloat("sizeEndMax"));
    emitter->setEnergy(properties->getFloat("energyMin"), properties->getFloat("energyMax"));
    const auto vector4 = [properties](const char* name) {
        Vector4 value(0.0f, 0.0f, 0.0f, 0.0f);
        properties->getVector4(name, &value);
        return value;
    };
    const auto vector3 = [properties](const char* name) {
        Vector3 value(0.0f, 0.0f, 0.0f);
        properties->getVector3(name, &value);
        return value;
    };
    emitter->setColor(vector4("colorStart"), vector4("colorStartVar"), vector4("colorEnd"),
                      vector4("colorEndVar"));
    emitter->setPosition(vector3("position"), vector3("positionVar"));
    emitter->setVelocity(vector3("velocity"), vector3("velocityVar"));
    emitter->setAcceleration(vector3("acceleration"), vector3("accelerationVar"));
    emitter->setRotationPerParticle(properties->getFloat("rotationPerParticleSpeedMin"),
                                    properties->getFloat("rotationPerParticleSpeedMax"));
    emitter->setRotation(properties->getFloat("rotationSpeedMin"),
                         properties->getFloat("rotationSpeedMax"), vector3("rotationAxis"),
                         vector3("rotationAxisVar"));
    emitter->setSpriteAnimated(sprite->getBool("animated"));
    emitter->setSpriteLooped(sprite->getBool("looped"));
    emitter->setSpriteFrameRandomOffset(sprite->getInt("frameRandomOffset"));
    emitter->setSpriteFrameDuration(sprite->getFloat("frameDuration"));
    // Without a frame count or cell size the one frame covering the texture stays.
    const int frameCount = sprite->getInt("frameCount");
    const int width = sprite->getInt("width");
    const int height = sprite->getInt("height");
    if (frameCount > 0 && width > 0 && height > 0) {
        emitter->setSpriteFrameCoords(static_cast<unsigned int>(frameCount), width, height);
    }
    emitter->setOrbit(properties->getBool("orbitPosition"), properties->getBool("orbitVelocity"),
                      properties->getBool("orbitAcceleration"));
    return emitter;
}

ParticleEmitter::BlendMode ParticleEmitter::getBlendModeFromString(const char* name) {
    if (name == nullptr) return BLEND_ALPHA;
    const auto is = [name](const char* candidate) { return std::strcmp(name, candidate) == 0; };
    if (is("BLEND_NONE") || is("NONE") || is("BLEND_OPAQUE") || is("OPAQUE")) return BLEND_NONE;
    if (is("BLEND_ADDITIVE") || is("ADDITIVE")) return BLEND_ADDITIVE;
    if (is("BLEND_MULTIPLIED") || is("MULTIPLIED")) return BLEND_MULTIPLIED;
    return BLEND_ALPHA;
}

// --- Settings --------------------------------------------------------------------------------

void ParticleEmitter::setEmissionRate(unsigned int rate) {
    _emissionRate = rate;
    _timePerEmission = rate > 0 ? 1000.0f / static_cast<float>(rate) : 0.0f;
}

void ParticleEmitter::start() {
    _started = true;
    _timeRunning = 0.0;
}

void ParticleEmitter::stop() { _started = false; }

bool ParticleEmitter::isActive() const {
    if (_started) return true;
    return _node != nullptr && _particleCount > 0;
}

void ParticleEmitter::setSize(float startMin, float startMax, float endMin, float endMax) {
    _sizeStartMin = startMin;
    _sizeStartMax = startMax;
    _sizeEndMin = endMin;
    _sizeEndMax = endMax;
}

void ParticleEmitter::setEnergy(float energyMin, float energyMax) {
    _energyMin = energyMin;
    _energyMax = energyMax;
}

void ParticleEmitter::setColor(const Vector4& start, const Vector4& startVariance,
                               const Vector4& end, const Vector4& endVariance) {
    _colorStart = start;
    _colorStartVar = startVariance;
    _colorEnd = end;
    _colorEndVar = endVariance;
}

void ParticleEmitter::setPosition(const Vector3& position, const Vector3& positionVariance) {
    _position = position;
    _positionVar = positionVariance;
}

void ParticleEmitter::setVelocity(const Vector3& velocity, const Vector3& velocityVariance) {
    _velocity = velocity;
    _velocityVar = velocityVariance;
}

void ParticleEmitter::setAcceleration(const Vector3& acceleration,
                                      const Vector3& accelerationVariance) {
    _acceleration = acceleration;
    _accelerationVar = accelerationVariance;
}

void ParticleEmitter::setRotationPerParticle(float speedMin, float speedMax) {
    _rotationPerParticleSpeedMin = speedMin;
    _rotationPerParticleSpeedMax = speedMax;
}

void ParticleEmitter::setRotation(float speedMin, float speedMax, const Vector3& axis,
                                  const Vector3& axisVariance) {
    _rotationSpeedMin = speedMin;
    _rotationSpeedMax = speedMax;
    _rotationAxis = axis;
    _rotationAxisVar = axisVariance;
}

void ParticleEmitter::setOrbit(bool orbitPosition, bool orbitVelocity, bool orbitAcceleration) {
    _orbitPosition = orbitPosition;
    _orbitVelocity = orbitVelocity;
    _orbitAcceleration = orbitAcceleration;
}

void ParticleEmitter::setParticleCountMax(unsigned int max) {
    _particleCountMax = max;
    // The array holds every particle the limit lets live.
    if (max > _particles.size()) _particles.resize(max);
}

// --- Texture and frames ----------------------------------------------------------------------

bool ParticleEmitter::setTexture(const char* texturePath, BlendMode blendMode) {
    Texture* texture = texturePath != nullptr ? Texture::create(texturePath, true) : nullptr;
    if (texture == nullptr) return false;
    const bool set = setTexture(texture, blendMode);
    texture->release();
    return set;
}

bool ParticleEmitter::setTexture(Texture* texture, BlendMode blendMode) {
    if (texture == nullptr) return false;
    // The new batch first: it may share the old one's texture.
    SpriteBatch* batch = SpriteBatch::create(texture, nullptr, _particleCountMax);
    if (batch == nullptr) return false;
    batch->getSampler()->setFilterMode(Texture::LINEAR_MIPMAP_LINEAR, Texture::LINEAR);
    batch->getStateBlock()->setDepthWrite(false);
    batch->getStateBlock()->setDepthTest(true);
    delete _batch;
    _batch = batch;
    setBlendMode(blendMode);
    _spriteTextureWidth = texture->getWidth();
    _spriteTextureHeight = texture->getHeight();
    _spriteTextureWidthRatio = 1.0f / static_cast<float>(texture->getWidth());
    _spriteTextureHeightRatio = 1.0f / static_cast<float>(texture->getHeight());
    const Rectangle whole(static_cast<float>(texture->getWidth()),
                          static_cast<float>(texture->getHeight()));
    setSpriteFrameCoords(1, &whole);
    return true;
}

Texture* ParticleEmitter::getTexture() const {
    return _batch != nullptr ? _batch->getSampler()->getTexture() : nullptr;
}

void ParticleEmitter::setBlendMode(BlendMode blendMode) {
    setSpriteBlendState(_batch->getStateBlock(), blendMode);
    _blendMode = blendMode;
}

void ParticleEmitter::setSpriteFrameDuration(float duration) {
    _spriteFrameDuration = duration;
    _spriteFrameDurationSecs = duration * 0.001f;
}

void ParticleEmitter::setSpriteTexCoords(unsigned int frameCount, const float* texCoords) {
    if (frameCount == 0 || texCoords == nullptr) return;
    _spriteFrameCount = frameCount;
    _spritePercentPerFrame = 1.0f / static_cast<float>(frameCount);
    _spriteTextureCoords.assign(texCoords, texCoords + std::size_t{frameCount} * 4);
}

void ParticleEmitter::setSpriteFrameCoords(unsigned int frameCount, const Rectangle* frameCoords) {
    if (frameCount == 0 || frameCoords == nullptr) return;
    std::vector<float> coords(std::size_t{frameCount} * 4);
    for (unsigned int i = 0; i < frameCount; ++i) {
        const Rectangle& frame = frameCoords[i];
        float* uv = &coords[std::size_t{i} * 4];
        uv[0] = _spriteTextureWidthRatio * frame.x;
        uv[1] = 1.0f - _spriteTextureHeightRatio * frame.y;
        uv[2] = uv[0] + _spriteTextureWidthRatio * frame.width;
        uv[3] = uv[1] - _spriteTextureHeightRatio * frame.height;
    }
    setSpriteTexCoords(frameCount, coords.data());
}

void ParticleEmitter::setSpriteFrameCoords(unsigned int frameCount, int width, int height) {
    if (frameCount == 0 || width <= 0 || height <= 0) return;
    // Row by row over the texture's grid of cells; frames the grid cannot hold stay empty.
    std::vector<Rectangle> frames(frameCount);
    const unsigned int columns = _spriteTextureWidth / static_cast<unsigned int>(width);
    const unsigned int rows = _spriteTextureHeight / static_cast<unsigned int>(height);
    unsigned int n = 0;
    for (unsigned int row = 0; row < rows && n < frameCount; ++row) {
        for (unsigned int column = 0; column < columns && n < frameCount; ++column) {
            frames[n++] = Rectangle(static_cast<float>(column) * static_cast<float>(width),
                                    static_cast<float>(row) * static_cast<float>(height),
                                    static_cast<float>(width), static_cast<float>(height));
        }
    }
    setSpriteFrameCoords(frameCount, frames.data());
}

// --- Emission and update ---------------------------------------------------------------------

void ParticleEmitter::emitOnce(unsigned int particleCount) {
    if (_particleCount >= _particleCountMax) return;
    if (particleCount > _particleCountMax - _particleCount) {
        particleCount = _particleCountMax - _particleCount;
    }
    // The node's rotation turns orbiting values; its translation moves every position.
    Matrix world = _node != nullptr ? _node->getWorldMatrix() : Matrix::identity();
    Vector3 translation;
    world.getTranslation(&translation);
    world.m[12] = 0.0f;
    world.m[13] = 0.0f;
    world.m[14] = 0.0f;

    for (unsigned int i = 0; i < particleCount; ++i) {
        Particle& p = _particles[_particleCount];
        p.colorStart = randomColor(_colorStart, _colorStartVar);
        p.colorEnd = randomColor(_colorEnd, _colorEndVar);
        p.color = p.colorStart;
        p.energyStart = wholeMilliseconds(randomScalar(_energyMin, _energyMax));
        p.energy = p.energyStart;
        p.sizeStart = randomScalar(_sizeStartMin, _sizeStartMax);
        p.sizeEnd = randomScalar(_sizeEndMin, _sizeEndMax);
        p.size = p.sizeStart;
        p.rotationPerParticleSpeed =
            randomScalar(_rotationPerParticleSpeedMin, _rotationPerParticleSpeedMax);
        p.angle = randomScalar(0.0f, p.rotationPerParticleSpeed);
        p.rotationSpeed = randomScalar(_rotationSpeedMin, _rotationSpeedMax);
        p.position = _ellipsoid ? randomInEllipsoid(_position, _positionVar)
                                : randomInBox(_position, _positionVar);
        p.velocity = randomInBox(_velocity, _velocityVar);
        p.acceleration = randomInBox(_acceleration, _accelerationVar);
        p.rotationAxis = randomInBox(_rotationAxis, _rotationAxisVar);
        if (_orbitPosition) world.transformPoint(&p.position);
        if (_orbitVelocity) world.transformPoint(&p.velocity);
        if (_orbitAcceleration) world.transformPoint(&p.acceleration);
        if (p.rotationSpeed != 0.0f && !p.rotationAxis.isZero()) {
            world.transformPoint(&p.rotationAxis);
        }
        p.position.set(p.position.x + translation.x, p.position.y + translation.y,
                       p.position.z + translation.z);
        p.frame = _spriteFrameRandomOffset > 0
                      ? static_cast<unsigned int>(std::rand() % _spriteFrameRandomOffset)
                      : 0u;
        p.timeOnCurrentFrame = 0.0f;
        ++_particleCount;
    }
}

void ParticleEmitter::update(float elapsedTime) {
    if (!isActive()) return;
    // One clock for all emitters: nothing moves until it holds the update interval.
    double& gathered = updateClock();
    gathered += elapsedTime;
    if (gathered < kUpdateIntervalMs) return;
    const auto elapsedMs = static_cast<float>(gathered);
    gathered = 0.0;
    const float elapsedSecs = elapsedMs * 0.001f;

    if (_started && _emissionRate > 0) {
        _timeRunning += elapsedMs;
        const double due = _timeRunning / _timePerEmission;
        if (due >= 1.0) {
            if (_timePerEmission >= 1.0f) _timeRunning = std::fmod(_timeRunning, _timePerEmission);
            // Never more than the maximum (nor a count past what an unsigned holds).
            emitOnce(due < _particleCountMax ? static_cast<unsigned int>(due) : _particleCountMax);
        }
    }

    for (unsigned int index = 0; index < _particleCount; ++index) {
        Particle& p = _particles[index];
        p.energy = wholeMilliseconds(static_cast<float>(p.energy) - elapsedMs);
        if (p.energy <= 0) {
            // The last live particle takes the slot; it moves on in the next update.
            if (index != _particleCount - 1) p = _particles[_particleCount - 1];
            --_particleCount;
            continue;
        }
        if (p.rotationSpeed != 0.0f && !p.rotationAxis.isZero()) {
            Matrix::createRotation(p.rotationAxis, p.rotationSpeed * elapsedSecs, &_rotation);
            _rotation.transformPoint(&p.velocity);
            _rotation.transformPoint(&p.acceleration);
        }
        p.velocity.set(p.velocity.x + p.acceleration.x * elapsedSecs,
                       p.velocity.y + p.acceleration.y * elapsedSecs,
                       p.velocity.z + p.acceleration.z * elapsedSecs);
        p.position.set(p.position.x + p.velocity.x * elapsedSecs,
                       p.position.y + p.velocity.y * elapsedSecs,
                       p.position.z + p.velocity.z * elapsedSecs);
        p.angle += p.rotationPerParticleSpeed * elapsedSecs;

        const float spent = 1.0f - static_cast<float>(p.energy) / static_cast<float>(p.energyStart);
        p.color.set(p.colorStart.x + (p.colorEnd.x - p.colorStart.x) * spent,
                    p.colorStart.y + (p.colorEnd.y - p.colorStart.y) * spent,
                    p.colorStart.z + (p.colorEnd.z - p.colorStart.z) * spent,
                    p.colorStart.w + (p.colorEnd.w - p.colorStart.w) * spent);
        p.size = p.sizeStart + (p.sizeEnd - p.sizeStart) * spent;

        if (!_spriteAnimated) continue;
        if (_spriteLooped) {
            // Every whole frame duration on the frame moves to the next, round to frame 0.
            p.timeOnCurrentFrame += elapsedSecs;
            while (_spriteFrameDurationSecs > 0.0f &&
                   p.timeOnCurrentFrame >= _spriteFrameDurationSecs) {
                p.timeOnCurrentFrame -= _spriteFrameDurationSecs;
                p.frame = p.frame + 1 >= _spriteFrameCount ? 0 : p.frame + 1;
            }
        } else {
            // The frames share the particle's life: the last one ends with it.
            p.timeOnCurrentFrame = spent - static_cast<float>(p.frame) * _spritePercentPerFrame;
            if (p.frame + 1 < _spriteFrameCount && p.timeOnCurrentFrame >= _spritePercentPerFrame) {
                ++p.frame;
            }
        }
    }
}

// --- Drawing and cloning ---------------------------------------------------------------------

unsigned int ParticleEmitter::draw(bool) {
    if (!isActive()) return 0;
    if (_particleCount == 0) return 1;
    Scene* scene = _node != nullptr ? _node->getScene() : nullptr;
    Camera* camera = scene != nullptr ? scene->getActiveCamera() : nullptr;
    Node* cameraNode = camera != nullptr ? camera->getNode() : nullptr;
    if (cameraNode == nullptr) return 0;

    _batch->setProjectionMatrix(_node->getViewProjectionMatrix());
    // Quads face the camera.
    const Matrix& cameraWorld = cameraNode->getWorldMatrix();
    Vector3 right;
    Vector3 up;
    cameraWorld.getRightVector(&right);
    cameraWorld.getUpVector(&up);
    const Vector2 pivot(0.5f, 0.5f);
    _batch->start();
    for (unsigned int i = 0; i < _particleCount; ++i) {
        const Particle& p = _particles[i];
        // A frame past the table (a random offset beyond the frame count, or frames replaced
        // while the particle lived) draws the last frame.
        const unsigned int frame = p.frame < _spriteFrameCount ? p.frame : _spriteFrameCount - 1;
        const float* uv = &_spriteTextureCoords[std::size_t{frame} * 4];
        _batch->draw(p.position, right, up, p.size, p.size, uv[0], uv[1], uv[2], uv[3], p.color,
                     pivot, p.angle);
    }
    _batch->finish();
    return 1;
}

Drawable* ParticleEmitter::clone(NodeCloneContext&) {
    auto* copy = new ParticleEmitter(_particleCountMax);
    if (!copy->setTexture(getTexture(), _blendMode)) {
        copy->release();
        return nullptr;
    }
    copy->setEmissionRate(_emissionRate);
    copy->_ellipsoid = _ellipsoid;
    copy->setSize(_sizeStartMin, _sizeStartMax, _sizeEndMin, _sizeEndMax);
    copy->setEnergy(_energyMin, _energyMax);
    copy->setColor(_colorStart, _colorStartVar, _colorEnd, _colorEndVar);
    copy->setPosition(_position, _positionVar);
    copy->setVelocity(_velocity, _velocityVar);
    copy->setAcceleration(_acceleration, _accelerationVar);
    copy->setRotationPerParticle(_rotationPerParticleSpeedMin, _rotationPerParticleSpeedMax);
    copy->setRotation(_rotationSpeedMin, _rotationSpeedMax, _rotationAxis, _rotationAxisVar);
    copy->setOrbit(_orbitPosition, _orbitVelocity, _orbitAcceleration);
    copy->_spriteAnimated = _spriteAnimated;
    copy->_spriteLooped = _spriteLooped;
    copy->_spriteFrameRandomOffset = _spriteFrameRandomOffset;
    copy->setSpriteFrameDuration(_spriteFrameDuration);
    copy->setSpriteTexCoords(_spriteFrameCount, _spriteTextureCoords.data());
    return copy;
}

}  // namespace gameplay
