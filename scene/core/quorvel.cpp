#include "scene/core/quorvel.h"

#include "sdk/runtime/build_information.h"
#include "sdk/runtime/norvaso_universal_sdk.h"

namespace norvaso::sdk_core {

Quorvel::Quorvel(QuorvelEngineSetup setup)
    : engine_(std::make_unique<QuorvelEngine>(*this, std::move(setup))) {}

Quorvel::~Quorvel() {
    engine_.reset();
}

void Quorvel::render(float /*elapsedTime*/) {
    engine_->quorvelLoop();
}

void Quorvel::pause() {
    gameplay::Game::pause();
    engine_->pause();
}

void Quorvel::resume() {
    gameplay::Game::resume();
    engine_->resume();
}

std::string QuorvelBuildVersion() {
    return sdk::NorvasoUniversalSDK::getVersionNumber().toString();
}

}  // namespace norvaso::sdk_core
