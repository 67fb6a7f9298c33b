#include "engine3d/testing/gl_recorder.h"

#include <cstdint>
#include <type_traits>

#include "engine3d/testing/gl_no_op.h"

namespace gameplay::testkit {

namespace {
GlRecorder* activeRecorder = nullptr;
}  // namespace

template <typename T>
double asArgument(T value) {
    if constexpr (std::is_pointer_v<T>) {
        return static_cast<double>(reinterpret_cast<std::uintptr_t>(value));
    } else {
        return static_cast<double>(value);
    }
}

struct GlRecorderAccess {
    template <typename Ret, typename... Params>
    static Ret record(const char* name, Ret (GL_APIENTRY* GlFunctions::*entry)(Params...),
                      std::type_identity_t<Params>... args) {
        GlRecorder& recorder = *activeRecorder;
        recorder._calls.push_back(GlCall{name, {asArgument(args)...}});
        if (recorder._refuse && recorder._refuse(recorder._calls.back())) {
            recorder._pendingError = GL_INVALID_ENUM;
            if constexpr (std::is_void_v<Ret>) {
                return;
            } else {
                return Ret{};
            }
        }
        return (recorder._target->*entry)(args...);
    }

    static GLenum GL_APIENTRY getError() {
        GlRecorder& recorder = *activeRecorder;
        recorder._calls.push_back(GlCall{"glGetError", {}});
        if (recorder._pendingError != GL_NO_ERROR) {
            const GLenum error = recorder._pendingError;
            recorder._pendingError = GL_NO_ERROR;
            return error;
        }
        return recorder._target->glGetError();
    }

    static const GLubyte* GL_APIENTRY getString(GLenum name) {
        GlRecorder& recorder = *activeRecorder;
        recorder._calls.push_back(GlCall{"glGetString", {asArgument(name)}});
        if (name == GL_EXTENSIONS && recorder._overrideExtensions) {
            return reinterpret_cast<const GLubyte*>(recorder._extensions.c_str());
        }
        return recorder._target->glGetString(name);
    }
};

namespace {

// The arguments after the entry, with a comma only when there are any.
#define ENGINE3D_COMMA_ARGUMENTS(...) __VA_OPT__(, ) __VA_ARGS__
#define ENGINE3D_GL_RECORD_ENTRY(ret, name, params, args)                                         \
    ret GL_APIENTRY record_##name params {                                                        \
        return GlRecorderAccess::record(#name, &GlFunctions::name ENGINE3D_COMMA_ARGUMENTS args); \
    }
ENGINE3D_GL_FUNCTIONS(ENGINE3D_GL_RECORD_ENTRY)
#undef ENGINE3D_GL_RECORD_ENTRY
#undef ENGINE3D_COMMA_ARGUMENTS

GlFunctions makeRecordingTable() {
    GlFunctions table = {
#define ENGINE3D_GL_RECORD_TABLE_ENTRY(ret, name, params, args) &record_##name,
        ENGINE3D_GL_FUNCTIONS(ENGINE3D_GL_RECORD_TABLE_ENTRY)
#undef ENGINE3D_GL_RECORD_TABLE_ENTRY
    };
    table.glGetError = &GlRecorderAccess::getError;
    table.glGetString = &GlRecorderAccess::getString;
    return table;
}

const GlFunctions recordingTable = makeRecordingTable();

}  // namespace

GlRecorder::GlRecorder(Forward forward)
    : _previous(&gl()),
      _target(forward == Forward::ToDriver ? &realGlFunctions() : &noOpGlFunctions()) {
    activeRecorder = this;
    setGlFunctions(&recordingTable);
}

GlRecorder::~GlRecorder() {
    setGlFunctions(_previous);
    activeRecorder = nullptr;
}

std::vector<GlCall> GlRecorder::callsNamed(const std::string& name) const {
    std::vector<GlCall> named;
    for (const GlCall& call : _calls) {
        if (call.name == name) {
            named.push_back(call);
        }
    }
    return named;
}

std::size_t GlRecorder::count(const std::string& name) const {
    std::size_t n = 0;
    for (const GlCall& call : _calls) {
        n += call.name == name ? 1 : 0;
    }
    return n;
}

std::vector<std::string> GlRecorder::names() const {
    std::vector<std::string> all;
    for (const GlCall& call : _calls) {
        all.push_back(call.name);
    }
    return all;
}

void GlRecorder::setExtensions(std::string extensions) {
    _overrideExtensions = true;
    _extensions = std::move(extensions);
}

}  // namespace gameplay::testkit
