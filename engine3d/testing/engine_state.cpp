#include "engine3d/testing/engine_state.h"

#include "engine3d/base/file_system.h"
#include "engine3d/base/logger.h"

namespace gameplay::testkit {

void resetEngineState() {
    FileSystem::reset();
    for (const Logger::Level level : {Logger::LEVEL_INFO, Logger::LEVEL_WARN, Logger::LEVEL_ERROR}) {
        Logger::set(level, static_cast<void (*)(Logger::Level, const char*)>(nullptr));
        Logger::setEnabled(level, true);
    }
}

}  // namespace gameplay::testkit
