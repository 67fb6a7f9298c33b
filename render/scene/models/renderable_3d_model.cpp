#include "render/scene/models/renderable_3d_model.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine3d/core/animation/animation.h"
#include "engine3d/core/loading/scene_initializer.h"
#include "engine3d/core/scene/node.h"
#include "render/scene/models/model_manager.h"

namespace norvaso::sdk_render_core {

namespace {

const std::string kRestoredSuffix = "_restored";

// The repetitions a clip has left after the cycle it is in. The engine repeats a clip with a
// repeat count of 0 indefinitely, which is kept as a count too large to run out; a negative count
// is kept as it is.
float remainingRepeats(float repeatCount, float elapsedTime, std::uint64_t duration) {
    if (repeatCount < 0) return repeatCount;
    const std::uint64_t cycles =
        duration == 0 || !(elapsedTime > 0) ? 0 : static_cast<std::uint64_t>(elapsedTime) / duration;
    if (repeatCount == 0) return static_cast<float>(std::numeric_limits<std::uint64_t>::max() - cycles);
    // Counted signed so that a clip stored at its very end, or a count below 1, leaves none.
    const double repeats = std::min<double>(repeatCount, 9.0e18);
    const std::int64_t left = static_cast<std::int64_t>(repeats) - 1 - static_cast<std::int64_t>(std::min<std::uint64_t>(cycles, std::uint64_t{1} << 62));
    return static_cast<float>(std::max<std::int64_t>(0, left));
}

// Where in its cycle a stored clip was, as a whole number of milliseconds within the clip.
std::uint64_t offsetInCycle(float elapsedTime, std::uint64_t duration, std::uint64_t span) {
    if (duration == 0 || !(elapsedTime > 0)) return 0;
    const float offset = std::fmod(elapsedTime, static_cast<float>(duration));
    if (!(offset > 0)) return 0;
    const auto whole = static_cast<std::uint64_t>(std::min<float>(offset, static_cast<float>(span)));
    return std::min(whole, span);
}

}  // namespace

Renderable3dModel::Renderable3dModel(gameplay::Node* model, const std::string& path, void* owner,
                                     ModelManager& manager, bool occluder)
    : Renderable(owner), _modelManager(manager), _model(model), _modelPath(path), _occluder(occluder) {
    if (_model != nullptr) _model->addRef();
}

Renderable3dModel::~Renderable3dModel() {
    if (_model != nullptr) _model->release();
}

void Renderable3dModel::removeRenderableInstance(RenderableInstance* instance) {
    _modelManager.removeRenderableInstance(instance);
}

void Renderable3dModel::setModel(gameplay::Node* model) {
    if (model == _model) return;
    if (model != nullptr) model->addRef();
    if (_model != nullptr) _model->release();
    _model = model;
}

Renderable3dModelInstance::Renderable3dModelInstance(std::int64_t id, Renderable3dModel& model,
                                                     Renderable3dModelInstanceInitializedListener& initializedListener,
                                                     std::uint8_t flags, const void* owner, std::int64_t locationId)
    : RenderableInstance(id, model, flags, owner), _locationId(locationId), _initializedListener(initializedListener) {}

Renderable3dModelInstance::~Renderable3dModelInstance() {
    // The clips belong to the node tree, which may outlive this instance in the engine's hands
    // for a moment: they must not call back into it.
    for (auto& [name, clip] : _clips) {
        clip->removeBeginListener(this);
        clip->removeEndListener(this);
    }
    for (auto& [name, clip] : _replacedClips) {
        clip->removeBeginListener(this);
        clip->removeEndListener(this);
    }
    if (_node != nullptr) {
        if (_node->getUserPointer() == static_cast<RenderableInstance*>(this)) _node->setUserPointer(nullptr);
        _node->release();
    }
    std::lock_guard lock(_listenerLock);
    _clipListeners.clear();
}

bool Renderable3dModelInstance::hasEnding(const std::string& text, const std::string& ending) {
    return text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

gameplay::AnimationClip* Renderable3dModelInstance::getClip(const std::string& name) const {
    auto it = _clips.find(name);
    return it == _clips.end() ? nullptr : it->second;
}

void Renderable3dModelInstance::initializeWithNode(gameplay::Node* node, ModelAnimationStateMap& stored,
                                                   const std::string& modelKey) {
    _modelKey = modelKey;
    _clips.clear();
    gameplay::SceneInitializer::getAnimationClips(node, _clips);
    for (auto& [name, clip] : _clips) {
        clip->addBeginListener(this);
        clip->addEndListener(this);
    }

    auto entry = stored.find(modelKey);
    if (entry == stored.end()) return;
    auto& records = entry->second;
    const bool anyPlaying = std::any_of(records.begin(), records.end(), [](const auto& r) { return r.second.wasPlaying; });
    for (auto it = records.begin(); it != records.end();) {
        const std::string& name = it->first;
        auto clipIt = _clips.find(name);
        if (clipIt == _clips.end()) {
            ++it;
            continue;
        }
        sdk_core::ModelAnimationRestorationData& record = it->second;
        _lastRestorationRecord = record;
        if (anyPlaying && !record.wasPlaying) {
            it = records.erase(it);
            continue;
        }
        gameplay::AnimationClip* base = clipIt->second;
        gameplay::Animation* animation = base->getAnimation();
        const std::uint64_t span = record.endTime >= record.startTime ? record.endTime - record.startTime : 0;
        gameplay::AnimationClip* replacement =
            animation == nullptr
                ? nullptr
                : animation->createClip((name + kRestoredSuffix).c_str(),
                                        record.startTime + offsetInCycle(record.elapsedTime, record.duration, span),
                                        record.endTime);
        if (replacement != nullptr) {
            _replacedClips.emplace(name, base);
            replacement->addBeginListener(this);
            replacement->addEndListener(this);
            if (record.listeners) {
                std::lock_guard lock(_listenerLock);
                _clipListeners[replacement] = std::move(*record.listeners);
            }
            _replacementWasPlaying[replacement] = record.wasPlaying;
            clipIt->second = replacement;
            replacement->setRepeatCount(record.remainingRepeats);
            replacement->play();
        }
        it = records.erase(it);
    }
    if (records.empty()) stored.erase(entry);
}

void Renderable3dModelInstance::setNode(gameplay::Node* node) {
    _node = node;
    if (_node == nullptr) return;
    _node->setUserPointer(static_cast<RenderableInstance*>(this));
    _initializedListener.renderable3dModelInstanceInitialized();
}

void Renderable3dModelInstance::undoReplacements() {
    for (auto it = _replacedClips.begin(); it != _replacedClips.end();) {
        auto clipIt = _clips.find(it->first);
        if (clipIt == _clips.end()) {
            ++it;
            continue;
        }
        clipIt->second->stop();
        it->second->stop();
        clipIt->second = it->second;
        it = _replacedClips.erase(it);
    }
}

void Renderable3dModelInstance::playAnimation(std::string name, std::int64_t durationMs, std::int32_t loopTimes,
                                              sdk_core::ModelAnimationListener* listener) {
    undoReplacements();
    auto clipIt = _clips.find(name);
    if (clipIt == _clips.end()) return;
    gameplay::AnimationClip* clip = clipIt->second;
    if (listener != nullptr) {
        std::lock_guard lock(_listenerLock);
        _clipListeners[clip].insert(listener);
    }
    if (hasEnding(clip->getId(), kRestoredSuffix)) return;
    if (durationMs > 0) {
        clip->setSpeed(static_cast<float>(clip->getDuration()) / static_cast<float>(durationMs));
    }
    clip->setRepeatCount(loopTimes < 0 ? 0.0f : loopTimes == 0 ? 1.0f : static_cast<float>(loopTimes));
    clip->play();
}

void Renderable3dModelInstance::playAnimation(std::string name) {
    if (gameplay::AnimationClip* clip = getClip(name)) clip->play();
}

void Renderable3dModelInstance::pauseAnimation(std::string name) {
    if (gameplay::AnimationClip* clip = getClip(name)) clip->pause();
}

void Renderable3dModelInstance::stopAnimation(std::string name) {
    if (gameplay::AnimationClip* clip = getClip(name)) clip->stop();
}

void Renderable3dModelInstance::unregisterListener(sdk_core::ModelAnimationListener* listener) {
    std::lock_guard lock(_listenerLock);
    for (auto it = _clipListeners.begin(); it != _clipListeners.end();) {
        it->second.erase(listener);
        it = it->second.empty() ? _clipListeners.erase(it) : std::next(it);
    }
}

ModelAnimationStateMap Renderable3dModelInstance::getCurrentlyPlayingAnimationClipsData() {
    std::map<std::string, sdk_core::ModelAnimationRestorationData> records;
    for (auto& [name, clip] : _clips) {
        if (!(clip->getElapsedTime() > 0)) continue;
        sdk_core::ModelAnimationRestorationData record;
        record.wasPlaying = clip->isPlaying();
        clip->pause();
        record.elapsedTime = clip->getElapsedTime();
        record.duration = clip->getDuration();
        record.startTime = clip->getStartTime();
        record.endTime = clip->getEndTime();
        {
            std::lock_guard lock(_listenerLock);
            auto listeners = _clipListeners.find(clip);
            if (listeners != _clipListeners.end()) record.listeners = listeners->second;
        }
        record.remainingRepeats = remainingRepeats(clip->getRepeatCount(), record.elapsedTime, record.duration);
        records.emplace(name, std::move(record));
    }
    ModelAnimationStateMap result;
    if (!records.empty()) result.emplace(_modelKey, std::move(records));
    return result;
}

void Renderable3dModelInstance::animationEvent(gameplay::AnimationClip* clip,
                                               gameplay::AnimationClip::Listener::EventType type) {
    if (type != BEGIN && type != END) return;
    std::lock_guard lock(_listenerLock);
    auto listeners = _clipListeners.find(clip);
    const bool told = listeners != _clipListeners.end() && !listeners->second.empty();
    const std::string id = clip->getId();
    if (!hasEnding(id, kRestoredSuffix)) {
        if (!told) return;
        for (sdk_core::ModelAnimationListener* listener : listeners->second) {
            if (type == BEGIN) {
                listener->animationStarted();
            } else {
                listener->animationFinished();
            }
        }
        return;
    }
    // A replacement clip hands its remaining repeats on to the base clip whether or not anyone
    // listens: without that, one stored with none left (a repeat count of 0) would run forever.
    const std::string name = id.substr(0, id.size() - kRestoredSuffix.size());
    auto replaced = _replacedClips.find(name);
    if (replaced == _replacedClips.end()) return;
    gameplay::AnimationClip* base = replaced->second;
    if (type == BEGIN) {
        base->setRepeatCount(clip->getRepeatCount());
        clip->setRepeatCount(1);
        auto wasPlaying = _replacementWasPlaying.find(clip);
        if (wasPlaying != _replacementWasPlaying.end() && !wasPlaying->second) clip->pause();
        return;
    }
    auto clipIt = _clips.find(name);
    if (clipIt == _clips.end()) return;
    clipIt->second = base;
    _replacedClips.erase(replaced);
    _replacementWasPlaying.erase(clip);
    if (base->getRepeatCount() == 0) {
        if (told) {
            for (sdk_core::ModelAnimationListener* listener : listeners->second) listener->animationFinished();
        }
        return;
    }
    base->play();
    if (listeners == _clipListeners.end()) return;
    std::set<sdk_core::ModelAnimationListener*> moved = std::move(listeners->second);
    _clipListeners.erase(listeners);
    _clipListeners[base].insert(moved.begin(), moved.end());
}

}  // namespace norvaso::sdk_render_core
