#include "engine3d/base/properties.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <utility>

#include "engine3d/base/file_system.h"
#include "engine3d/base/math_util.h"
#include "engine3d/base/matrix.h"
#include "engine3d/base/properties_cache.h"
#include "engine3d/base/quaternion.h"
#include "engine3d/base/stream.h"
#include "engine3d/base/vector2.h"
#include "engine3d/base/vector3.h"
#include "engine3d/base/vector4.h"
#include "sdk/foundation/classic_locale.h"

namespace gameplay {

namespace {

// The reader takes a line with a buffer of this size: at most 2,047 characters at a time.
constexpr int kLineBuffer = 2048;
// A namespace opened deeper than this ends the reading of the file (recursion on the stack).
constexpr int kDeepestNamespace = 256;
// Inheritance copies namespaces, and a chain of namespaces each inheriting from the one before
// copies quadratically many: the work (namespaces visited, entries copied or merged, per 64
// bytes of text) one file's resolution may do. Material and scene files need a few thousand.
constexpr std::size_t kInheritanceWork = std::size_t{1} << 20;
// Each namespace's parent is resolved before it, recursively: a longer chain of parents is
// cut here (the namespace at the cut inherits nothing).
constexpr std::size_t kLongestInheritanceChain = 256;

constexpr std::size_t kRewound = std::numeric_limits<std::size_t>::max();

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads white space; the first other character is put back. Nothing is put back at the end.
void skipWhiteSpace(Stream* stream) {
    char c;
    while (stream->read(&c, 1, 1) == 1) {
        if (!isSpace(c)) {
            stream->seek(-1, SEEK_CUR);
            return;
        }
    }
}

std::string trimmed(const char* begin, const char* end) {
    while (begin < end && isSpace(*begin)) ++begin;
    while (end > begin && isSpace(end[-1])) --end;
    return std::string(begin, end);
}

std::string trimmed(const char* text) { return trimmed(text, text + std::strlen(text)); }

// The first word: leading delimiters skipped, then the text up to the next delimiter (which
// is passed over). False when only delimiters are left.
bool firstWord(const char*& cursor, const char* delimiters, std::string& token) {
    cursor += std::strspn(cursor, delimiters);
    if (*cursor == '\0') return false;
    const std::size_t length = std::strcspn(cursor, delimiters);
    token.assign(cursor, length);
    cursor += length;
    if (*cursor != '\0') ++cursor;
    return true;
}

// "${name}" (at least four characters): a reference to the variable "name".
bool isVariable(const char* text, std::string* variable) {
    const std::size_t length = std::strlen(text);
    if (length < 4 || text[0] != '$' || text[1] != '{' || text[length - 1] != '}') return false;
    if (variable != nullptr) variable->assign(text + 2, length - 3);
    return true;
}

bool onlyEqualsSigns(const std::string& text) {
    return !text.empty() && text.find_first_not_of('=') == std::string::npos;
}

// Ends the reading of a stream: every enclosing namespace then finds the end of the input.
void skipToEnd(Stream* stream) {
    if (stream->seek(0, SEEK_END)) return;
    char chunk[4096];
    while (stream->read(chunk, 1, sizeof chunk) > 0) {
    }
}

template <typename... Outputs>
int scan(const char* text, const char* format, Outputs*... outputs) {
    // "%f" reads the decimal point of the C locale, whatever the process has set.
    const norvaso::common_code::SetClassicLocale classic;
    return std::sscanf(text, format, outputs...);
}

}  // namespace

// The state of one file's inheritance resolution: the namespaces being resolved (a parent on
// it is a cycle), what may still be spent, and the namespaces taken out of the tree, kept alive
// until the resolution ends because callers up the chain may still hold them.
struct Properties::Resolution {
    std::vector<const Properties*> chain;
    std::size_t work = kInheritanceWork;
    std::vector<std::unique_ptr<Properties>> removed;

    bool spend(std::size_t units) {
        if (units > work) {
            work = 0;
            return false;
        }
        work -= units;
        return true;
    }
    bool onChain(const Properties* p) const {
        for (const Properties* q : chain) {
            if (q == p) return true;
        }
        return false;
    }
};

namespace {

std::size_t costOf(const Properties::Property& property) {
    return 1 + (property.name.size() + property.value.size()) / 64;
}

}  // namespace

Properties::Properties()
    : _propertiesItr(kRewound), _namespacesItr(kRewound), _parent(nullptr), _ownedRoot(nullptr) {}

Properties::Properties(Stream* stream) : Properties() {
    if (stream != nullptr) readProperties(stream);
    rewind();
}

Properties::Properties(Stream* stream, const char* name, const char* id, const char* parentID,
                       Properties* parent)
    : Properties() {
    _namespace = name != nullptr ? name : "";
    _id = id != nullptr ? id : "";
    _parentID = parentID != nullptr ? parentID : "";
    _parent = parent;
    if (stream != nullptr) readProperties(stream);
    rewind();
}

Properties::Properties(const Properties& copy)
    : _namespace(copy._namespace),
      _id(copy._id),
      _parentID(copy._parentID),
      _properties(copy._properties),
      _propertiesItr(kRewound),
      _namespacesItr(kRewound),
      _dirPath(copy._dirPath ? std::make_unique<std::string>(*copy._dirPath) : nullptr),
      _parent(copy._parent),
      _ownedRoot(nullptr) {
    _namespaces.reserve(copy._namespaces.size());
    for (const Properties* child : copy._namespaces) {
        Properties* childCopy = new Properties(*child);
        childCopy->_parent = this;
        _namespaces.push_back(childCopy);
    }
}

Properties::~Properties() {
    for (Properties* child : _namespaces) delete child;
    if (_ownedRoot != nullptr) {
        // Leave the file's tree first, so that freeing it does not free this namespace again.
        if (_parent != nullptr) {
            std::vector<Properties*>& siblings = _parent->_namespaces;
            for (auto it = siblings.begin(); it != siblings.end(); ++it) {
                if (*it == this) {
                    siblings.erase(it);
                    break;
                }
            }
        }
        delete _ownedRoot;
    }
}

// ---- Reading -----------------------------------------------------------------------------

int Properties::childDepth() const {
    int depth = 1;
    for (const Properties* p = _parent; p != nullptr; p = p->_parent) ++depth;
    return depth;
}

void Properties::readProperties(Stream* stream) {
    char line[kLineBuffer];
    bool comment = false;

    while (true) {
        skipWhiteSpace(stream);
        const long int lineStart = stream->position();
        if (stream->readLine(line, kLineBuffer) == nullptr) return;

        if (comment) {
            // A block comment ends on a line that starts or, trimmed, ends with "*/".
            const std::string text = trimmed(line);
            if (std::strncmp(line, "*/", 2) == 0 ||
                (text.size() >= 2 && text.compare(text.size() - 2, 2, "*/") == 0))
                comment = false;
            continue;
        }
        if (std::strncmp(line, "/*", 2) == 0) {
            comment = true;
            continue;
        }
        if (std::strncmp(line, "//", 2) == 0) continue;

        if (const char* equals = std::strchr(line, '=')) {
            // An assignment of nothing but equals signs, or with nothing at all after its '='
            // (the last line of the input), ends this namespace.
            if (onlyEqualsSigns(trimmed(line)) || equals[1] == '\0') return;
            const std::string name = trimmed(line, equals);
            const std::string value = trimmed(equals + 1);
            std::string variable;
            if (isVariable(name.c_str(), &variable)) {
                setVariable(variable.c_str(), value.c_str());
            } else {
                _properties.emplace_back(name, value);
            }
            continue;
        }

        const char* openBrace = std::strchr(line, '{');
        const char* colon = std::strchr(line, ':');
        const char* closeBrace = std::strchr(line, '}');
        const char* lastCharacter = line + std::strlen(line);
        while (lastCharacter > line && isSpace(lastCharacter[-1])) --lastCharacter;
        --lastCharacter;

        const char* cursor = line;
        std::string name;
        if (firstWord(cursor, " \t\n{", name)) name = trimmed(name.c_str());  // a CR of a CRLF line
        if (name.empty() || name[0] == '}') return;  // no word, or a closing brace: the end
        // The id runs up to ':' or '{', the parent id from ':' up to '{'.
        const std::size_t idLength = std::strcspn(cursor, ":{");
        const std::string id = trimmed(cursor, cursor + idLength);
        cursor += idLength;
        std::string parentID;
        if (colon != nullptr && *cursor == ':') {
            ++cursor;
            parentID = trimmed(cursor, cursor + std::strcspn(cursor, "{"));
        }

        bool opens = openBrace != nullptr;
        // "name id {}": the child reads the '}' as its closing line.
        const bool endsOnThisLine = opens && closeBrace != nullptr && closeBrace == lastCharacter;
        if (!opens) {
            // A brace on the next line opens the namespace too; anything else makes this line
            // a property.
            skipWhiteSpace(stream);
            char next;
            const bool readNext = stream->read(&next, 1, 1) == 1;
            opens = readNext && next == '{';
            if (!opens) {
                if (readNext) stream->seek(-1, SEEK_CUR);
                _properties.emplace_back(name, id);
                continue;
            }
        }

        if (childDepth() > kDeepestNamespace) {
            skipToEnd(stream);
            return;
        }
        if (endsOnThisLine) stream->seek(lineStart + (closeBrace - line), SEEK_SET);
        _namespaces.push_back(new Properties(stream, name.c_str(), id.c_str(), parentID.c_str(), this));
        if (endsOnThisLine) stream->seek(1, SEEK_CUR);
    }
}

// ---- Inheritance -------------------------------------------------------------------------

Properties* Properties::findNamespace(const char* id, Resolution& resolution) const {
    for (Properties* child : _namespaces) {
        if (!resolution.spend(1)) return nullptr;
        if (child->_id == id) return child;
        if (Properties* found = child->findNamespace(id, resolution)) return found;
    }
    return nullptr;
}

void Properties::resolveInheritance(const char* id, Resolution& resolution) {
    std::vector<Properties*> visited;
    if (id != nullptr) {
        if (Properties* found = findNamespace(id, resolution)) visited.push_back(found);
    } else {
        visited = _namespaces;
    }

    for (Properties* derived : visited) {
        if (!derived->_parentID.empty()) {
            Properties* parent = findNamespace(derived->_parentID.c_str(), resolution);
            resolution.chain.push_back(derived);
            if (parent != nullptr && !resolution.onChain(parent) &&
                resolution.chain.size() <= kLongestInheritanceChain) {
                const std::string parentId = parent->_id;
                resolveInheritance(parentId.c_str(), resolution);
                derived->inheritFrom(*parent, resolution);
            }
            resolution.chain.pop_back();
        }
        derived->resolveInheritance(nullptr, resolution);
    }
}

// Charges the copy of a subtree: one unit for each namespace walked and the cost of every
// property. False, with nothing left to spend, when it does not fit.
bool Properties::chargeCopy(const Properties& subtree, Resolution& resolution) {
    std::vector<const Properties*> pending{&subtree};
    while (!pending.empty()) {
        const Properties* p = pending.back();
        pending.pop_back();
        std::size_t cost = 1;
        for (const Property& property : p->_properties) cost += costOf(property);
        if (!resolution.spend(cost)) return false;
        for (const Properties* child : p->_namespaces) pending.push_back(child);
    }
    return true;
}

void Properties::inheritFrom(const Properties& parent, Resolution& resolution) {
    if (!chargeCopy(parent, resolution)) return;

    // This namespace's own content goes aside, and the parent's copy becomes its base.
    auto overlay = std::make_unique<Properties>();
    overlay->_namespace = _namespace;
    overlay->_id = _id;
    overlay->_parentID = _parentID;
    overlay->_parent = _parent;
    overlay->_properties = std::move(_properties);
    overlay->_namespaces = std::move(_namespaces);

    _properties = parent._properties;
    _namespaces.clear();
    _namespaces.reserve(parent._namespaces.size());
    for (const Properties* child : parent._namespaces) _namespaces.push_back(new Properties(*child));
    _propertiesItr = kRewound;
    _namespacesItr = kRewound;

    mergeWith(*overlay, resolution);
    resolution.removed.push_back(std::move(overlay));
}

void Properties::mergeWith(Properties& overlay, Resolution& resolution) {
    // setString on the first property of each name, found through an index rather than a scan.
    std::unordered_map<std::string, std::size_t> firstOfName;
    for (std::size_t i = 0; i < _properties.size(); ++i) firstOfName.emplace(_properties[i].name, i);
    for (const Property& property : overlay._properties) {
        if (!resolution.spend(costOf(property))) return;
        const char* value = overlay.getString(property.name.c_str());
        const auto found = firstOfName.find(property.name);
        if (found != firstOfName.end()) {
            _properties[found->second].value = value != nullptr ? value : "";
        } else {
            firstOfName.emplace(property.name, _properties.size());
            _properties.emplace_back(property.name, value != nullptr ? value : "");
        }
    }

    // Children of the same name and id are merged; others are added.
    std::unordered_map<std::string, std::vector<Properties*>> byNameAndId;
    const auto keyOf = [](const Properties& p) { return p._namespace + '\n' + p._id; };
    for (Properties* child : _namespaces) byNameAndId[keyOf(*child)].push_back(child);
    for (Properties* overlayChild : overlay._namespaces) {
        std::vector<Properties*>& matches = byNameAndId[keyOf(*overlayChild)];
        if (matches.empty()) {
            if (!chargeCopy(*overlayChild, resolution)) return;
            Properties* copy = new Properties(*overlayChild);
            _namespaces.push_back(copy);
            matches.push_back(copy);
            continue;
        }
        for (Properties* match : matches) {
            if (!resolution.spend(1)) return;
            match->mergeWith(*overlayChild, resolution);
        }
    }
}

void Properties::adoptChildren() {
    for (Properties* child : _namespaces) {
        child->_parent = this;
        child->adoptChildren();
    }
}

// ---- Creation ----------------------------------------------------------------------------

namespace {

// "file#id/id": the file path before the last '#' and the pieces after it, split at every '/'
// (empty pieces kept).
void splitUrl(const std::string& url, std::string& filePath, std::vector<std::string>& namespacePath) {
    const std::size_t hash = url.rfind('#');
    if (hash == std::string::npos) {
        filePath = url;
        return;
    }
    filePath = url.substr(0, hash);
    const std::string path = url.substr(hash + 1);
    std::size_t from = 0;
    while (true) {
        const std::size_t slash = path.find('/', from);
        namespacePath.push_back(path.substr(from, slash == std::string::npos ? std::string::npos : slash - from));
        if (slash == std::string::npos) break;
        from = slash + 1;
    }
}

}  // namespace

Properties* Properties::create(const char* url, PropertiesCache* cache) {
    if (url == nullptr || url[0] == '\0') return nullptr;
    std::string filePath;
    std::vector<std::string> namespacePath;
    splitUrl(url, filePath, namespacePath);

    Properties* root = cache != nullptr ? cache->get(filePath) : nullptr;
    std::unique_ptr<Properties> parsed;
    if (root == nullptr) {
        std::unique_ptr<Stream> stream(FileSystem::open(filePath.c_str()));
        if (!stream) return nullptr;
        parsed = std::make_unique<Properties>(stream.get());
        stream->close();
        {
            Resolution resolution;
            parsed->resolveInheritance(nullptr, resolution);
        }
        parsed->adoptChildren();
        root = parsed.get();
        if (cache != nullptr) cache->add(filePath, parsed.release());
    }

    Properties* selected = root;
    for (const std::string& piece : namespacePath) {
        Properties* level = selected;
        level->rewind();
        selected = nullptr;
        while (Properties* child = level->getNextNamespace()) {
            if (child->_id == piece) {
                selected = child;
                break;
            }
        }
        if (selected == nullptr) return nullptr;  // a parsed root goes with `parsed`
    }

    Properties* result = selected;
    if (cache != nullptr) {
        result = selected->clone();
    } else if (selected != root) {
        selected->_ownedRoot = parsed.release();
    } else {
        parsed.release();
    }
    result->setDirectoryPath(FileSystem::getDirectoryName(filePath.c_str()));
    return result;
}

Properties* Properties::clone() {
    Properties* copy = new Properties(*this);
    copy->_parent = nullptr;
    return copy;
}

// ---- Iteration and lookup ------------------------------------------------------------------

const char* Properties::getNextProperty() {
    _propertiesItr = _propertiesItr == kRewound ? 0 : _propertiesItr + 1;
    if (_propertiesItr >= _properties.size()) {
        _propertiesItr = kRewound;
        return nullptr;
    }
    return _properties[_propertiesItr].name.c_str();
}

Properties* Properties::getNextNamespace() {
    _namespacesItr = _namespacesItr == kRewound ? 0 : _namespacesItr + 1;
    if (_namespacesItr >= _namespaces.size()) {
        _namespacesItr = kRewound;
        return nullptr;
    }
    return _namespaces[_namespacesItr];
}

void Properties::rewind() {
    _propertiesItr = kRewound;
    _namespacesItr = kRewound;
}

Properties* Properties::getNamespace(const char* id, bool searchNames, bool recurse) const {
    if (id == nullptr) return nullptr;
    for (Properties* child : _namespaces) {
        if ((searchNames ? child->_namespace : child->_id) == id) return child;
        if (recurse) {
            if (Properties* found = child->getNamespace(id, searchNames, true)) return found;
        }
    }
    return nullptr;
}

const char* Properties::getNamespace() const { return _namespace.c_str(); }

const char* Properties::getId() const { return _id.c_str(); }

const Properties::Property* Properties::find(const char* name) const {
    for (const Property& property : _properties) {
        if (property.name == name) return &property;
    }
    return nullptr;
}

const char* Properties::currentValue() const {
    return _propertiesItr < _properties.size() ? _properties[_propertiesItr].value.c_str() : nullptr;
}

bool Properties::exists(const char* name) const { return name != nullptr && find(name) != nullptr; }

// ---- Values --------------------------------------------------------------------------------

Properties::Type Properties::getType(const char* name) const {
    const char* value = getString(name);
    if (value == nullptr) return NONE;

    std::size_t commas = 0;
    for (const char* p = value; *p != '\0'; ++p) commas += *p == ',' ? 1 : 0;
    if (commas > 0) {
        switch (commas) {
        case 1: return VECTOR2;
        case 2: return VECTOR3;
        case 3: return VECTOR4;
        case 15: return MATRIX;
        default: return STRING;
        }
    }

    const char* p = value;
    if (*p == '-') ++p;
    if (!isDigit(*p)) return STRING;
    bool dot = false;
    for (++p; *p != '\0'; ++p) {
        if (*p == '.' && !dot) {
            dot = true;
        } else if (!isDigit(*p)) {
            return STRING;
        }
    }
    return NUMBER;
}

const char* Properties::getString(const char* name, const char* defaultValue) const {
    std::string variable;
    if (name != nullptr && isVariable(name, &variable)) return getVariable(variable.c_str(), defaultValue);

    const char* value = nullptr;
    if (name != nullptr) {
        if (const Property* property = find(name)) value = property->value.c_str();
    } else {
        value = currentValue();
    }
    if (value == nullptr) return defaultValue;
    if (isVariable(value, &variable)) return getVariable(variable.c_str(), defaultValue);
    return value;
}

bool Properties::setString(const char* name, const char* value) {
    const char* text = value != nullptr ? value : "";
    if (name != nullptr) {
        for (Property& property : _properties) {
            if (property.name == name) {
                property.value = text;
                return true;
            }
        }
        _properties.emplace_back(name, text);
        return true;
    }
    if (_propertiesItr >= _properties.size()) return false;
    _properties[_propertiesItr].value = text;
    return true;
}

bool Properties::getBool(const char* name, bool defaultValue) const {
    const char* value = getString(name);
    if (value == nullptr) return defaultValue;
    return std::strcmp(value, "true") == 0;
}

int Properties::getInt(const char* name) const {
    const char* value = getString(name);
    int result = 0;
    if (value == nullptr || scan(value, "%d", &result) != 1) return 0;
    return result;
}

float Properties::getFloat(const char* name) const {
    const char* value = getString(name);
    float result = 0.0f;
    if (value == nullptr || scan(value, "%f", &result) != 1) return 0.0f;
    return result;
}

long Properties::getLong(const char* name) const {
    const char* value = getString(name);
    long result = 0;
    if (value == nullptr || scan(value, "%ld", &result) != 1) return 0;
    return result;
}

bool Properties::getMatrix(const char* name, Matrix* out) const {
    if (out == nullptr) return false;
    const char* value = getString(name);
    if (value != nullptr) {
        float m[16];
        const int read = scan(value, "%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f", &m[0], &m[1], &m[2],
                              &m[3], &m[4], &m[5], &m[6], &m[7], &m[8], &m[9], &m[10], &m[11], &m[12], &m[13],
                              &m[14], &m[15]);
        if (read == 16) {
            out->set(m);
            return true;
        }
    }
    out->setIdentity();
    return false;
}

bool Properties::getVector2(const char* name, Vector2* out) const { return parseVector2(getString(name), out); }

bool Properties::getVector3(const char* name, Vector3* out) const { return parseVector3(getString(name), out); }

bool Properties::getVector4(const char* name, Vector4* out) const { return parseVector4(getString(name), out); }

bool Properties::getQuaternionFromAxisAngle(const char* name, Quaternion* out) const {
    return parseAxisAngle(getString(name), out);
}

bool Properties::getColor(const char* name, Vector3* out) const { return parseColor(getString(name), out); }

bool Properties::getColor(const char* name, Vector4* out) const { return parseColor(getString(name), out); }

bool Properties::getPath(const char* name, std::string* path) const {
    const char* value = getString(name);
    if (value == nullptr || path == nullptr) return false;
    if (FileSystem::fileExists(value)) {
        path->assign(value);
        return true;
    }
    for (const Properties* p = this; p != nullptr; p = p->_parent) {
        if (!p->_dirPath || p->_dirPath->empty()) continue;
        std::string relative = *p->_dirPath + value;
        if (FileSystem::fileExists(relative.c_str())) {
            *path = std::move(relative);
            return true;
        }
    }
    return false;
}

const char* Properties::getVariable(const char* name, const char* defaultValue) const {
    if (name == nullptr) return defaultValue;
    for (const Properties* p = this; p != nullptr; p = p->_parent) {
        const auto found = p->_variables.find(name);
        if (found != p->_variables.end()) return found->second.c_str();
    }
    return defaultValue;
}

void Properties::setVariable(const char* name, const char* value) {
    if (name == nullptr) return;
    Properties* owner = this;
    for (Properties* p = this; p != nullptr; p = p->_parent) {
        if (p->_variables.count(name) != 0) owner = p;
    }
    owner->_variables[name] = value != nullptr ? value : "";
}

bool Properties::parseVector2(const char* str, Vector2* out) {
    if (out == nullptr) return false;
    float x = 0.0f, y = 0.0f;
    if (str != nullptr && scan(str, "%f,%f", &x, &y) == 2) {
        out->set(x, y);
        return true;
    }
    out->set(0.0f, 0.0f);
    return false;
}

bool Properties::parseVector3(const char* str, Vector3* out) {
    if (out == nullptr) return false;
    float x = 0.0f, y = 0.0f, z = 0.0f;
    if (str != nullptr && scan(str, "%f,%f,%f", &x, &y, &z) == 3) {
        out->set(x, y, z);
        return true;
    }
    out->set(0.0f, 0.0f, 0.0f);
    return false;
}

bool Properties::parseVector4(const char* str, Vector4* out) {
    if (out == nullptr) return false;
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;
    if (str != nullptr && scan(str, "%f,%f,%f,%f", &x, &y, &z, &w) == 4) {
        out->set(x, y, z, w);
        return true;
    }
    out->set(0.0f, 0.0f, 0.0f, 0.0f);
    return false;
}

bool Properties::parseAxisAngle(const char* str, Quaternion* out) {
    if (out == nullptr) return false;
    float x = 0.0f, y = 0.0f, z = 0.0f, degrees = 0.0f;
    if (str != nullptr && scan(str, "%f,%f,%f,%f", &x, &y, &z, &degrees) == 4) {
        Quaternion::createFromAxisAngle(Vector3(x, y, z), degrees * DEGREES_TO_RADIANS, out);
        return true;
    }
    out->set(0.0f, 0.0f, 0.0f, 1.0f);
    return false;
}

namespace {

// "#" and hexadecimal digits, exactly `length` characters, read with "%x" into a packed colour.
template <typename V>
bool parseHexColor(const char* str, std::size_t length, V* out) {
    if (out == nullptr) return false;
    unsigned int color = 0;
    if (str != nullptr && std::strlen(str) == length && str[0] == '#' && scan(str + 1, "%x", &color) == 1) {
        *out = V::fromColor(color);
        return true;
    }
    *out = V();
    return false;
}

}  // namespace

bool Properties::parseColor(const char* str, Vector3* out) { return parseHexColor(str, 7, out); }

bool Properties::parseColor(const char* str, Vector4* out) { return parseHexColor(str, 9, out); }

void Properties::setDirectoryPath(const std::string* path) {
    if (path == nullptr) {
        _dirPath.reset();
    } else {
        setDirectoryPath(*path);
    }
}

void Properties::setDirectoryPath(const std::string& path) { _dirPath = std::make_unique<std::string>(path); }

}  // namespace gameplay
