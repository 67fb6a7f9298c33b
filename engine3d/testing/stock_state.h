#pragma once

namespace gameplay::testkit {

// Empties the elapsed time that every particle emitter of the process gathers towards its next
// update, as the library starts it. resetEngineState leaves it alone (it does not link the
// stock features).
void resetParticleUpdateClock();

}  // namespace gameplay::testkit
