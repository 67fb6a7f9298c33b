#include "engine3d/testing/gl_reflecting.h"

#include <cstring>
#include <utility>

#include "engine3d/testing/gl_no_op.h"

namespace gameplay::testkit {
namespace {

// What every program reports; set by reflectingGlFunctions.
std::vector<GlVariable>& uniforms() {
    static std::vector<GlVariable> list;
    return list;
}
std::vector<GlVariable>& attributes() {
    static std::vector<GlVariable> list;
    return list;
}

void describe(const std::vector<GlVariable>& variables, GLuint index, GLsizei bufSize,
              GLint* size, GLenum* type, GLchar* name) {
    if (variables.empty()) return;
    const GlVariable& v = variables[index < variables.size() ? index : 0];
    if (size != nullptr) *size = v.size;
    if (type != nullptr) *type = v.type;
    if (name != nullptr && bufSize > 0) {
        std::strncpy(name, v.name, static_cast<std::size_t>(bufSize) - 1);
        name[bufSize - 1] = '\0';
    }
}

GLint locationIn(const std::vector<GlVariable>& variables, const GLchar* name) {
    for (std::size_t i = 0; i < variables.size(); ++i) {
        if (std::strcmp(variables[i].name, name) == 0) return static_cast<GLint>(i);
    }
    return -1;
}

}  // namespace

const GlFunctions& reflectingGlFunctions(std::vector<GlVariable> uniformList,
                                         std::vector<GlVariable> attributeList) {
    uniforms() = std::move(uniformList);
    attributes() = std::move(attributeList);
    static const GlFunctions table = [] {
        GlFunctions t = noOpGlFunctions();
        t.glGetProgramiv = [](GLuint, GLenum pname, GLint* params) {
            switch (pname) {
                case GL_LINK_STATUS: *params = GL_TRUE; break;
                case GL_ACTIVE_UNIFORMS: *params = static_cast<GLint>(uniforms().size()); break;
                case GL_ACTIVE_ATTRIBUTES: *params = static_cast<GLint>(attributes().size()); break;
                case GL_ACTIVE_UNIFORM_MAX_LENGTH:
                case GL_ACTIVE_ATTRIBUTE_MAX_LENGTH: *params = 64; break;
                default: *params = 0;
            }
        };
        t.glGetActiveUniform = [](GLuint, GLuint index, GLsizei bufSize, GLsizei*, GLint* size,
                                  GLenum* type, GLchar* name) {
            describe(uniforms(), index, bufSize, size, type, name);
        };
        t.glGetActiveAttrib = [](GLuint, GLuint index, GLsizei bufSize, GLsizei*, GLint* size,
                                 GLenum* type, GLchar* name) {
            describe(attributes(), index, bufSize, size, type, name);
        };
        t.glGetUniformLocation = [](GLuint, const GLchar* name) { return locationIn(uniforms(), name); };
        t.glGetAttribLocation = [](GLuint, const GLchar* name) {
            return locationIn(attributes(), name);
        };
        t.glGetIntegerv = [](GLenum pname, GLint* params) {
            *params = pname == GL_MAX_VERTEX_ATTRIBS ? 16 : 0;
        };
        return t;
    }();
    return table;
}

}  // namespace gameplay::testkit
