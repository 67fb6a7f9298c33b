#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "engine3d/graphics/gl.h"

namespace gameplay::testkit {

// One GL call as the engine made it: the entry point's name and its arguments as numbers
// (pointers by address).
struct GlCall {
    std::string name;
    std::vector<double> args;
};

// Logs every GL call the engine makes while it lives (it puts its own table in use and puts the
// previous one back at the end). Each call is forwarded to the real entry points, so pixels and
// glGet* still work on a current context, or, with Forward::No, answered by the no-op table.
// One recorder at a time.
//
// Threads: the engine's calls come from the thread that runs it; read the log on that thread.
class GlRecorder {
  public:
    enum class Forward { ToDriver, No };

    explicit GlRecorder(Forward forward = Forward::ToDriver);
    ~GlRecorder();
    GlRecorder(const GlRecorder&) = delete;
    GlRecorder& operator=(const GlRecorder&) = delete;

    const std::vector<GlCall>& calls() const { return _calls; }
    void clear() { _calls.clear(); }
    // The calls of one entry point, in order.
    std::vector<GlCall> callsNamed(const std::string& name) const;
    std::size_t count(const std::string& name) const;
    // The names of all calls, in order.
    std::vector<std::string> names() const;

    // Calls for which `refuse` answers true are logged but not forwarded, and the next glGetError
    // answers GL_INVALID_ENUM, as a driver that rejects them would.
    void refuseWhen(std::function<bool(const GlCall&)> refuse) { _refuse = std::move(refuse); }
    // Answers glGetString(GL_EXTENSIONS) with this text instead of the driver's.
    void setExtensions(std::string extensions);

  private:
    friend struct GlRecorderAccess;

    const GlFunctions* _previous;
    const GlFunctions* _target;
    std::vector<GlCall> _calls;
    std::function<bool(const GlCall&)> _refuse;
    bool _overrideExtensions = false;
    std::string _extensions;
    GLenum _pendingError = GL_NO_ERROR;
};

}  // namespace gameplay::testkit
