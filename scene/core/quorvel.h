#pragma once

#include <memory>
#include <string>

#include "engine3d/core/game/game.h"
#include "scene/core/quorvel_engine.h"

namespace norvaso::sdk_core {

// The application object the 3D engine's frame driver calls once per frame; it owns the
// scene engine and runs its frame loop from render.
class Quorvel : public gameplay::Game {
public:
    explicit Quorvel(QuorvelEngineSetup setup);
    ~Quorvel() override;

    void initialize() override {}
    void finalize() override {}
    void update(float /*elapsedTime*/) override {}
    // One frame of the scene engine; the elapsed time is not used.
    void render(float elapsedTime) override;
    void pause();
    void resume();

    QuorvelEngine& getEngine() { return *engine_; }

private:
    std::unique_ptr<QuorvelEngine> engine_;
};

// The framework's version as text, "major.minor.patch".
std::string QuorvelBuildVersion();

}  // namespace norvaso::sdk_core
