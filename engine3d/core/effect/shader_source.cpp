#include "engine3d/core/effect/shader_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <optional>

#include "engine3d/base/file_system.h"
#include "engine3d/base/properties.h"
#include "engine3d/base/stream.h"
#include "engine3d/core/game/game.h"

namespace gameplay {

namespace {

// One expansion's state. `read` counts the bytes of every file used for it, each time it is
// used: the size cap applies to them, not only to the text they leave behind, since a file of
// directives to empty files (or to files that fail) leaves nothing yet fans out on every level
// it nests. Each file is opened once per expansion (a file that fails is remembered as failing
// too): a tree that includes one file many times costs one open, not one per directive.
struct Expansion {
    std::map<std::string, std::optional<std::string>> files;
    std::size_t read = 0;
    int includes = 0;

    // The text of the file, or null when it does not read or would take `read` past the cap.
    const std::string* use(const std::string& path) {
        auto found = files.find(path);
        if (found == files.end()) {
            std::string text;
            std::optional<std::string> entry;
            if (readShaderFile(path, text)) entry = std::move(text);
            found = files.emplace(path, std::move(entry)).first;
        }
        if (!found->second) return nullptr;
        const std::string& text = *found->second;
        if (read > kMaxShaderSourceBytes || text.size() > kMaxShaderSourceBytes - read) return nullptr;
        read += text.size();
        return &text;
    }
};

void expand(const std::string& filePath, const std::string& source, std::string& out,
            Expansion& expansion, int depth) {
    std::size_t last = 0;
    std::size_t searchFrom = 0;
    while (true) {
        const std::size_t directive = source.find("#include", searchFrom);
        if (directive == std::string::npos) {
            out.append(source, last, std::string::npos);
            break;
        }
        out.append(source, last, directive - last);
        const std::size_t open = source.find('"', directive);
        const std::size_t close =
            open == std::string::npos ? std::string::npos : source.find('"', open + 1);
        if (close == std::string::npos) break;

        const std::size_t slash = filePath.rfind('/');
        const std::string included =
            (slash == std::string::npos ? std::string() : filePath.substr(0, slash + 1)) +
            source.substr(open + 1, close - open - 1);
        // A tree deeper than the cap (a file that includes itself, two that include each other)
        // or with more includes than any shader needs ends like a missing file.
        if (depth >= kMaxIncludeDepth || expansion.includes >= kMaxIncludeCount) break;
        ++expansion.includes;
        const std::string* text = expansion.use(included);
        if (text == nullptr) break;
        // The cached text stays in place while it is expanded: the map's nodes never move.
        if (!text->empty()) expand(included, *text, out, expansion, depth + 1);
        last = close + 1;
        // The next search starts one character past the directive's end, so a directive
        // glued to the closing quote of the one before stays text, as shader files expect.
        searchFrom = close + 2;
    }
}

}  // namespace

bool readShaderFile(const std::string& path, std::string& out, std::size_t used) {
    std::unique_ptr<Stream> stream(FileSystem::open(path.c_str()));
    if (!stream) return false;
    const std::size_t size = stream->length();
    if (used > kMaxShaderSourceBytes || size > kMaxShaderSourceBytes - used) return false;
    const std::size_t start = out.size();
    out.resize(start + size);
    if (size > 0 && stream->read(out.data() + start, 1, size) != size) {
        out.resize(start);
        return false;
    }
    return true;
}

bool replaceIncludes(const std::string& filePath, const std::string& source, std::string& out) {
    // The budget counts only this expansion: what `out` held before is the caller's.
    if (source.empty()) return true;
    const std::size_t base = out.size();
    Expansion expansion;
    expansion.read = source.size();
    expand(filePath, source, out, expansion, 0);
    return out.size() - base <= kMaxShaderSourceBytes;
}

std::string defineText(const std::string& defines) {
    std::string list = "OPENGL_ES";
    if (Game* game = Game::getInstance()) {
        if (Properties* config = game->getConfig()) {
            if (Properties* graphics = config->getNamespace("graphics", true, true)) {
                const char* configured = graphics->getString("shaderDefines");
                if (configured != nullptr && configured[0] != '\0') {
                    list += ';';
                    list += configured;
                }
            }
        }
    }
    if (!defines.empty()) {
        list += ';';
        list += defines;
    }
    std::string text = "#define ";
    for (const char c : list) {
        if (c == ';') {
            text += "\n#define ";
        } else {
            text += c;
        }
    }
    text += '\n';
    return text;
}

void writeShaderToErrorFile(const std::string& filePath, const std::string& source) {
    // Only beside a shader file the engine may read: while a model loads, that is inside its
    // folder, so a name out of a material file cannot place the error file anywhere else.
    if (!FileSystem::fileExists(filePath.c_str())) return;
    std::string fullPath;
    getFullPath((filePath + ".err").c_str(), fullPath);
    const int fd = ::open(fullPath.c_str(),
                          O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) return;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::ftruncate(fd, 0) == 0) {
        std::size_t written = 0;
        while (written < source.size()) {
            const ssize_t n = ::write(fd, source.data() + written, source.size() - written);
            if (n <= 0) break;
            written += static_cast<std::size_t>(n);
        }
    }
    ::close(fd);
}

}  // namespace gameplay
