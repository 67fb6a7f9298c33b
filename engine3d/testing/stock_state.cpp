#include "engine3d/testing/stock_state.h"

#include "engine3d/stock/particle_emitter.h"

namespace gameplay::testkit {

void resetParticleUpdateClock() { ParticleEmitter::updateClock() = 0.0; }

}  // namespace gameplay::testkit
