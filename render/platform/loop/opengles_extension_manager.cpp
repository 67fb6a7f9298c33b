#include "render/platform/loop/opengles_extension_manager.h"

#include <algorithm>

#include "engine3d/graphics/gl.h"

void NVOpenGLESExtensionManager::readOpenGLESExtensions() {
    const GLubyte* text = gameplay::gl().glGetString(GL_EXTENSIONS);
    const std::string all = text != nullptr ? reinterpret_cast<const char*>(text) : "";
    openGLESExtension_.clear();
    std::size_t start = 0;
    while (start <= all.size()) {
        std::size_t space = all.find(' ', start);
        if (space == std::string::npos) space = all.size();
        // Drivers end the list with a space; an empty name is no extension.
        if (space > start) openGLESExtension_.push_back(all.substr(start, space - start));
        start = space + 1;
    }
}

bool NVOpenGLESExtensionManager::isOpenGLESExtensionAvailable(const std::string& name) {
    if (!hasReadOpenGLCapabilities_) {
        readOpenGLESExtensions();
        hasReadOpenGLCapabilities_ = true;
    }
    return std::find(openGLESExtension_.begin(), openGLESExtension_.end(), name) !=
           openGLESExtension_.end();
}
