#include "engine3d/testing/gl_no_op.h"

#include <type_traits>

namespace gameplay::testkit {

namespace {

GLuint nextName = 1;

void freshNames(GLsizei n, GLuint* names) {
    for (GLsizei i = 0; names != nullptr && i < n; ++i) {
        names[i] = nextName++;
    }
}

void GL_APIENTRY genNames(GLsizei n, GLuint* names) {
    freshNames(n, names);
}
GLuint GL_APIENTRY createObject() {
    return nextName++;
}
GLuint GL_APIENTRY createShader(GLenum) {
    return nextName++;
}

void GL_APIENTRY objectParameter(GLuint, GLenum pname, GLint* params) {
    if (params != nullptr) {
        *params = pname == GL_COMPILE_STATUS || pname == GL_LINK_STATUS ? GL_TRUE : 0;
    }
}

void GL_APIENTRY infoLog(GLuint, GLsizei bufSize, GLsizei* length, GLchar* log) {
    if (length != nullptr) {
        *length = 0;
    }
    if (log != nullptr && bufSize > 0) {
        log[0] = '\0';
    }
}

void GL_APIENTRY activeVariable(GLuint, GLuint, GLsizei bufSize, GLsizei* length, GLint* size,
                                GLenum* type, GLchar* name) {
    infoLog(0, bufSize, length, name);
    if (size != nullptr) {
        *size = 0;
    }
    if (type != nullptr) {
        *type = 0;
    }
}

GLint GL_APIENTRY noLocation(GLuint, const GLchar*) {
    return -1;
}
GLenum GL_APIENTRY complete(GLenum) {
    return GL_FRAMEBUFFER_COMPLETE;
}
GLenum GL_APIENTRY noError() {
    return GL_NO_ERROR;
}
const GLubyte* GL_APIENTRY emptyString(GLenum) {
    return reinterpret_cast<const GLubyte*>("");
}
GLboolean GL_APIENTRY isName(GLuint name) {
    return name != 0 ? GL_TRUE : GL_FALSE;
}

void GL_APIENTRY zeroInteger(GLenum, GLint* data) {
    if (data != nullptr) {
        *data = 0;
    }
}
void GL_APIENTRY zeroFloat(GLenum, GLfloat* data) {
    if (data != nullptr) {
        *data = 0.0f;
    }
}
void GL_APIENTRY zeroBoolean(GLenum, GLboolean* data) {
    if (data != nullptr) {
        *data = GL_FALSE;
    }
}
void GL_APIENTRY zeroTexParameter(GLenum, GLenum, GLint* params) {
    if (params != nullptr) {
        *params = 0;
    }
}

// Everything else does nothing and answers zero.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define ENGINE3D_GL_NO_OP_ENTRY(ret, name, params, args) \
    ret GL_APIENTRY noOp_##name params {                 \
        return std::type_identity_t<ret>();              \
    }
ENGINE3D_GL_FUNCTIONS(ENGINE3D_GL_NO_OP_ENTRY)
#undef ENGINE3D_GL_NO_OP_ENTRY
#pragma GCC diagnostic pop

GlFunctions makeNoOpTable() {
    GlFunctions table = {
#define ENGINE3D_GL_NO_OP_TABLE_ENTRY(ret, name, params, args) &noOp_##name,
        ENGINE3D_GL_FUNCTIONS(ENGINE3D_GL_NO_OP_TABLE_ENTRY)
#undef ENGINE3D_GL_NO_OP_TABLE_ENTRY
    };
    table.glGenBuffers = table.glGenFramebuffers = table.glGenRenderbuffers = table.glGenTextures =
        table.glGenVertexArraysOES = &genNames;
    table.glCreateProgram = &createObject;
    table.glCreateShader = &createShader;
    table.glGetShaderiv = table.glGetProgramiv = &objectParameter;
    table.glGetShaderInfoLog = table.glGetProgramInfoLog = &infoLog;
    table.glGetActiveAttrib = table.glGetActiveUniform = &activeVariable;
    table.glGetAttribLocation = table.glGetUniformLocation = &noLocation;
    table.glCheckFramebufferStatus = &complete;
    table.glGetError = &noError;
    table.glGetString = &emptyString;
    table.glIsTexture = &isName;
    table.glGetIntegerv = &zeroInteger;
    table.glGetRenderbufferParameteriv = &zeroTexParameter;
    table.glGetFloatv = &zeroFloat;
    table.glGetBooleanv = &zeroBoolean;
    table.glGetTexParameteriv = &zeroTexParameter;
    return table;
}

const GlFunctions noOpTable = makeNoOpTable();

}  // namespace

const GlFunctions& noOpGlFunctions() {
    return noOpTable;
}

NoOpGl::NoOpGl() : _previous(&gl()) {
    setGlFunctions(&noOpTable);
}
NoOpGl::~NoOpGl() {
    setGlFunctions(_previous);
}

}  // namespace gameplay::testkit
