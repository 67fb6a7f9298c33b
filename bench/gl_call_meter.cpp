// Counts and times the GL and EGL calls of the calling thread by interposition: the GPU layer
// and the renderers are static libraries that call the GLES and EGL entry points directly, so
// the definitions below (in the benchmark executable) take their place at link time and forward
// to the driver's own through dlsym(RTLD_NEXT, ...). The list is the entry points the GPU layer
// and the object-tracking renderers call; an entry point missing from it is simply not counted
// (its time then shows as ours), and `nm -D --undefined-only` on the executable lists any such.
#include "bench/gl_call_meter.h"

#include <EGL/egl.h>
#include <GLES3/gl3.h>
#include <dlfcn.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>

// clang-format off
#define NORVASO_METERED_GL(X) \
X(void, glActiveTexture, (GLenum texture), (texture)) \
    X(void, glAttachShader, (GLuint program, GLuint shader), (program, shader)) \
    X(void, glBindBuffer, (GLenum target, GLuint buffer), (target, buffer)) \
    X(void, glBindFramebuffer, (GLenum target, GLuint framebuffer), (target, framebuffer)) \
    X(void, glBindRenderbuffer, (GLenum target, GLuint renderbuffer), (target, renderbuffer)) \
    X(void, glBindTexture, (GLenum target, GLuint texture), (target, texture)) \
    X(void, glBindVertexArray, (GLuint array), (array)) \
    X(void, glBufferData, (GLenum target, GLsizeiptr size, const void *data, GLenum usage), (target, size, data, usage)) \
    X(GLenum, glCheckFramebufferStatus, (GLenum target), (target)) \
    X(void, glClear, (GLbitfield mask), (mask)) \
    X(void, glClearColor, (GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha), (red, green, blue, alpha)) \
    X(void, glClearDepthf, (GLfloat d), (d)) \
    X(void, glCompileShader, (GLuint shader), (shader)) \
    X(GLuint, glCreateProgram, (void), ()) \
    X(GLuint, glCreateShader, (GLenum type), (type)) \
    X(void, glDeleteBuffers, (GLsizei n, const GLuint *buffers), (n, buffers)) \
    X(void, glDeleteFramebuffers, (GLsizei n, const GLuint *framebuffers), (n, framebuffers)) \
    X(void, glDeleteProgram, (GLuint program), (program)) \
    X(void, glDeleteRenderbuffers, (GLsizei n, const GLuint *renderbuffers), (n, renderbuffers)) \
    X(void, glDeleteShader, (GLuint shader), (shader)) \
    X(void, glDeleteTextures, (GLsizei n, const GLuint *textures), (n, textures)) \
    X(void, glDeleteVertexArrays, (GLsizei n, const GLuint *arrays), (n, arrays)) \
    X(void, glDepthFunc, (GLenum func), (func)) \
    X(void, glDepthMask, (GLboolean flag), (flag)) \
    X(void, glDepthRangef, (GLfloat n, GLfloat f), (n, f)) \
    X(void, glDisable, (GLenum cap), (cap)) \
    X(void, glDisableVertexAttribArray, (GLuint index), (index)) \
    X(void, glDrawArrays, (GLenum mode, GLint first, GLsizei count), (mode, first, count)) \
    X(void, glEnable, (GLenum cap), (cap)) \
    X(void, glEnableVertexAttribArray, (GLuint index), (index)) \
    X(void, glFinish, (void), ()) \
    X(void, glFlush, (void), ()) \
    X(void, glFramebufferRenderbuffer, (GLenum target, GLenum attachment, GLenum renderbuffertarget, GLuint renderbuffer), (target, attachment, renderbuffertarget, renderbuffer)) \
    X(void, glFramebufferTexture2D, (GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level), (target, attachment, textarget, texture, level)) \
    X(void, glGenBuffers, (GLsizei n, GLuint *buffers), (n, buffers)) \
    X(void, glGenFramebuffers, (GLsizei n, GLuint *framebuffers), (n, framebuffers)) \
    X(void, glGenRenderbuffers, (GLsizei n, GLuint *renderbuffers), (n, renderbuffers)) \
    X(void, glGenTextures, (GLsizei n, GLuint *textures), (n, textures)) \
    X(void, glGenVertexArrays, (GLsizei n, GLuint *arrays), (n, arrays)) \
    X(GLint, glGetAttribLocation, (GLuint program, const GLchar *name), (program, name)) \
    X(void, glGetBooleanv, (GLenum pname, GLboolean *data), (pname, data)) \
    X(GLenum, glGetError, (void), ()) \
    X(void, glGetFloatv, (GLenum pname, GLfloat *data), (pname, data)) \
    X(void, glGetIntegerv, (GLenum pname, GLint *data), (pname, data)) \
    X(void, glGetProgramInfoLog, (GLuint program, GLsizei bufSize, GLsizei *length, GLchar *infoLog), (program, bufSize, length, infoLog)) \
    X(void, glGetProgramiv, (GLuint program, GLenum pname, GLint *params), (program, pname, params)) \
    X(void, glGetShaderInfoLog, (GLuint shader, GLsizei bufSize, GLsizei *length, GLchar *infoLog), (shader, bufSize, length, infoLog)) \
    X(void, glGetShaderiv, (GLuint shader, GLenum pname, GLint *params), (shader, pname, params)) \
    X(const GLubyte *, glGetString, (GLenum name), (name)) \
    X(GLint, glGetUniformLocation, (GLuint program, const GLchar *name), (program, name)) \
    X(void, glGetVertexAttribiv, (GLuint index, GLenum pname, GLint *params), (index, pname, params)) \
    X(GLboolean, glIsEnabled, (GLenum cap), (cap)) \
    X(void, glLinkProgram, (GLuint program), (program)) \
    X(void, glPixelStorei, (GLenum pname, GLint param), (pname, param)) \
    X(void, glReadPixels, (GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void *pixels), (x, y, width, height, format, type, pixels)) \
    X(void, glRenderbufferStorage, (GLenum target, GLenum internalformat, GLsizei width, GLsizei height), (target, internalformat, width, height)) \
    X(void, glShaderSource, (GLuint shader, GLsizei count, const GLchar *const*string, const GLint *length), (shader, count, string, length)) \
    X(void, glTexImage2D, (GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height, GLint border, GLenum format, GLenum type, const void *pixels), (target, level, internalformat, width, height, border, format, type, pixels)) \
    X(void, glTexParameteri, (GLenum target, GLenum pname, GLint param), (target, pname, param)) \
    X(void, glUniform1f, (GLint location, GLfloat v0), (location, v0)) \
    X(void, glUniform1i, (GLint location, GLint v0), (location, v0)) \
    X(void, glUniform2f, (GLint location, GLfloat v0, GLfloat v1), (location, v0, v1)) \
    X(void, glUniform4f, (GLint location, GLfloat v0, GLfloat v1, GLfloat v2, GLfloat v3), (location, v0, v1, v2, v3)) \
    X(void, glUniformMatrix4fv, (GLint location, GLsizei count, GLboolean transpose, const GLfloat *value), (location, count, transpose, value)) \
    X(void, glUseProgram, (GLuint program), (program)) \
    X(void, glVertexAttribPointer, (GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride, const void *pointer), (index, size, type, normalized, stride, pointer)) \
    X(void, glViewport, (GLint x, GLint y, GLsizei width, GLsizei height), (x, y, width, height))

#define NORVASO_METERED_EGL(X) \
    X(EGLint, eglClientWaitSync, (EGLDisplay dpy, EGLSync sync, EGLint flags, EGLTime timeout), (dpy, sync, flags, timeout)) \
    X(EGLSync, eglCreateSync, (EGLDisplay dpy, EGLenum type, const EGLAttrib *attrib_list), (dpy, type, attrib_list)) \
    X(EGLBoolean, eglDestroySync, (EGLDisplay dpy, EGLSync sync), (dpy, sync)) \
    X(EGLContext, eglGetCurrentContext, (void), ()) \
    X(EGLDisplay, eglGetCurrentDisplay, (void), ()) \
    X(EGLSurface, eglGetCurrentSurface, (EGLint readdraw), (readdraw)) \
    X(EGLint, eglGetError, (void), ()) \
    X(EGLBoolean, eglMakeCurrent, (EGLDisplay dpy, EGLSurface draw, EGLSurface read, EGLContext ctx), (dpy, draw, read, ctx)) \
    X(EGLBoolean, eglQueryContext, (EGLDisplay dpy, EGLContext ctx, EGLint attribute, EGLint *value), (dpy, ctx, attribute, value))
// clang-format on

namespace norvaso::bench {
namespace {

enum Entry : int {
#define X(ret, name, params, args) k_##name,
    NORVASO_METERED_GL(X) NORVASO_METERED_EGL(X)
#undef X
        kEntryCount
};

constexpr const char* kEntryNames[kEntryCount] = {
#define X(ret, name, params, args) #name,
    NORVASO_METERED_GL(X) NORVASO_METERED_EGL(X)
#undef X
};

// Per thread, so other threads' calls (none today) never race with the metered one.
struct MeterState {
    bool on = false;
    int depth = 0;  // a driver entry point reached from inside another is timed once
    std::uint64_t calls[kEntryCount] = {};
    std::int64_t insideNs = 0;
};
thread_local MeterState tMeter;

std::int64_t threadCpuNs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The driver's entry point of that name, from the next library that defines it or else from the
// driver's library opened here: the executable defines every GLES entry point it calls, so an
// as-needed link leaves the GLES library out. Without the entry point the benchmark cannot run.
void* driverEntry(const char* name, const char* library) {
    void* entry = dlsym(RTLD_NEXT, name);
    if (entry == nullptr) {
        void* handle = dlopen(library, RTLD_NOW | RTLD_GLOBAL);
        if (handle != nullptr) entry = dlsym(handle, name);  // kept open for the process's life
    }
    if (entry == nullptr) {
        std::fprintf(stderr, "gl call meter: no %s in the driver (%s)\n", name, library);
        std::abort();
    }
    return entry;
}

// Times one call on a metering thread, from just before the driver's entry to just after.
class MeteredCall {
public:
    explicit MeteredCall(Entry entry) : entry_(entry), outermost_(tMeter.depth++ == 0) {
        if (outermost_) begin_ = threadCpuNs();
    }
    ~MeteredCall() {
        --tMeter.depth;
        if (!outermost_) return;
        tMeter.insideNs += threadCpuNs() - begin_;
        ++tMeter.calls[entry_];
    }
    MeteredCall(const MeteredCall&) = delete;
    MeteredCall& operator=(const MeteredCall&) = delete;

private:
    Entry entry_;
    bool outermost_;
    std::int64_t begin_ = 0;
};

}  // namespace

void GlCallMeter::start() {
    tMeter = MeterState{};
    tMeter.on = true;
}

GlCallTally GlCallMeter::stop() {
    GlCallTally tally;
    tally.threadCpuInsideSeconds = static_cast<double>(tMeter.insideNs) * 1e-9;
    for (int i = 0; i < kEntryCount; ++i) {
        if (tMeter.calls[i] == 0) continue;
        tally.calls += tMeter.calls[i];
        tally.callsByEntry[kEntryNames[i]] = tMeter.calls[i];
    }
    tMeter.on = false;
    return tally;
}

double GlCallMeter::clockReadSeconds() {
    constexpr int kReads = 20000;
    const std::int64_t first = threadCpuNs();
    std::int64_t last = first;
    for (int i = 0; i < kReads; ++i) last = threadCpuNs();
    return static_cast<double>(last - first) * 1e-9 / kReads;
}

}  // namespace norvaso::bench

// The interposed entry points: with the meter off, one thread-local test and the forward.
#define NORVASO_INTERPOSE(entry, library, ret, name, params, args)                            \
    extern "C" ret entry name params {                                                        \
        using Driver = ret(entry*) params;                                                    \
        static const Driver driver = reinterpret_cast<Driver>(norvaso::bench::driverEntry(#name, library)); \
        if (!norvaso::bench::tMeter.on) return driver args;                                  \
        const norvaso::bench::MeteredCall metered(norvaso::bench::k_##name);                  \
        return driver args;                                                                   \
    }
#define X(ret, name, params, args) NORVASO_INTERPOSE(GL_APIENTRY, "libGLESv2.so.2", ret, name, params, args)
NORVASO_METERED_GL(X)
#undef X
#define X(ret, name, params, args) NORVASO_INTERPOSE(EGLAPIENTRY, "libEGL.so.1", ret, name, params, args)
NORVASO_METERED_EGL(X)
#undef X
#undef NORVASO_INTERPOSE
