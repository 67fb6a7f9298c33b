#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace gameplay {

class Matrix;
class PropertiesCache;
class Quaternion;
class Stream;
class Vector2;
class Vector3;
class Vector4;

// The engine's text configuration format and its in-memory tree: material (.material), scene
// (.scene), animation clip and alias files are written in it. A file holds nested namespaces;
// each has a name, an optional id, an optional parent id it inherits from, ordered name/value
// properties (duplicates allowed, lookups take the first) and variables.
//
//     material box : base          // namespace "material", id "box", inherits from "base"
//     {
//         ${color} = 1, 0, 0, 1    // sets a variable
//         u_diffuseColor = ${color}
//         technique { pass { } }
//     }
//
// Reading, as the engine's files rely on it (leading white space of a line is skipped first):
// a line is read with a 2,048-byte buffer, so a longer line is taken 2,047 characters at a
// time; "//" starts a comment line; "/*" starts a block comment that the rest of its line
// cannot end (a later line starting with "*/" or ending with it after trimming does); a line
// with '=' is "name = value" (value: the whole rest, further '=' included) or, for a name
// "${var}", sets a variable; a line without '=' opens a namespace when it holds '{' or the next
// non-blank character is '{' (a brace on its own line), ends one when its first word starts
// with '}' or it holds no word, and is otherwise a property of its first word with the rest as
// value ("two-word properties"). "name id {}" on one line is an empty namespace (the first
// character of the following line is then skipped). An assignment line of nothing but '=', or
// "name=" at the very end of the input, ends the namespace it is in.
//
// Inheritance ("name id : parentId") copies the parent's properties and child namespaces and
// lays the namespace's own over them (properties set, children of the same name and id
// merged). A parent already on the chain being resolved is ignored (a cycle inherits nothing),
// so is one more than 256 parents up a chain, and the copying a file's inheritance may do is
// bounded (past about a million entries the remaining inheritance is skipped); a namespace
// opened more than 256 levels deep ends the reading of the file there (what was read stands).
//
// Variables: setVariable gives the value to the furthest-up enclosing namespace that defines
// the variable, else defines it here; getVariable searches here, then each enclosing
// namespace. A property whose value is "${var}" reads as the variable's value.
//
// Ownership: the caller owns what create answers. A namespace owns its children and variables;
// every namespace's parent is the namespace it lies in (null for a file root and for a clone).
// A namespace that create selected inside a file keeps that file's whole tree alive and frees
// it with itself, so its parent and variable lookups keep working.
//
// Not thread-safe: parsing and lookups run on the render thread.
class Properties {
public:
    // getType's answers.
    enum Type { NONE = 0, STRING = 1, NUMBER = 2, VECTOR2 = 3, VECTOR3 = 4, VECTOR4 = 5, MATRIX = 6 };

    // One name/value pair.
    struct Property {
        std::string name;
        std::string value;
        Property(const std::string& name, const std::string& value) : name(name), value(value) {}
    };

    // Reads the file of url "path[#id/id/...]" (resolved like FileSystem::open, so it is
    // confined while a FileSystem::Root is alive), resolves its inheritance and answers the
    // namespace the id path selects: the root for no path, else level by level the first child
    // whose id is the piece ("f#" selects the first child with an empty id). Its directory path
    // is set to the file's folder. With a cache, each file is parsed once and the answer is a
    // clone (no parent); without one, the selected namespace itself. Null for a null or empty
    // url, a file that does not open and a path that selects nothing.
    static Properties* create(const char* url, PropertiesCache* cache = nullptr);

    // An empty root.
    Properties();
    // Reads the whole stream as a root namespace (no inheritance resolved).
    explicit Properties(Stream* stream);
    // Reads a child namespace from the stream up to its closing line; parent encloses it.
    Properties(Stream* stream, const char* name, const char* id, const char* parentID, Properties* parent);
    // Copies names, properties, directory path and parent link, and every child namespace
    // (whose parents are the copies they lie in); variables are not copied.
    Properties(const Properties& copy);
    Properties& operator=(const Properties&) = delete;
    ~Properties();

    // A deep copy whose own parent is null; variables are not copied.
    Properties* clone();

    // Advances the property iterator: the next property's name, or null at the end (the call
    // after that starts over with the first).
    const char* getNextProperty();
    // Advances the namespace iterator: the next child, or null at the end (the call after that
    // starts over with the first).
    Properties* getNextNamespace();
    // Puts both iterators before the first element.
    void rewind();

    // The first child, depth-first in order (only direct children unless recurse), whose id
    // (with searchNames: whose namespace name) is id; null when none.
    Properties* getNamespace(const char* id, bool searchNames = false, bool recurse = true) const;
    // The namespace name ("material") and id ("box").
    const char* getNamespace() const;
    const char* getId() const;

    // A property with exactly this name exists (false for null).
    bool exists(const char* name) const;

    // In the getters, a null name addresses the property under the property iterator.

    // NONE when missing; with commas: VECTOR2 for one, VECTOR3 for two, VECTOR4 for three,
    // MATRIX for fifteen, STRING for any other count; without: NUMBER for an optional '-', a
    // digit, then only digits and at most one '.'; STRING otherwise.
    Type getType(const char* name = nullptr) const;

    // A name "${var}" answers the variable. Otherwise the first property's value, with a value
    // "${var}" replaced by the variable; defaultValue when missing (or undefined). The pointer
    // lives until the property or variable changes.
    const char* getString(const char* name = nullptr, const char* defaultValue = nullptr) const;
    // Sets the first property of that name (null value: ""), or appends one; a null name sets
    // the current property. False when the name is null and there is no current property.
    bool setString(const char* name, const char* value);

    // True only for exactly "true"; defaultValue when missing.
    bool getBool(const char* name = nullptr, bool defaultValue = false) const;
    // Read with "%d", "%ld", "%f"; 0 when missing or unreadable.
    int getInt(const char* name = nullptr) const;
    float getFloat(const char* name = nullptr) const;
    long getLong(const char* name = nullptr) const;

    // Sixteen comma-separated floats in storage order; otherwise the identity and false.
    bool getMatrix(const char* name, Matrix* out) const;
    // "x,y" (and so on) read as floats; otherwise zero and false.
    bool getVector2(const char* name, Vector2* out) const;
    bool getVector3(const char* name, Vector3* out) const;
    bool getVector4(const char* name, Vector4* out) const;
    // "x,y,z,degrees": the rotation about the axis; otherwise the identity and false.
    bool getQuaternionFromAxisAngle(const char* name, Quaternion* out) const;
    // "#rrggbb" (exactly 7 characters); otherwise zero and false.
    bool getColor(const char* name, Vector3* out) const;
    // "#rrggbbaa" (exactly 9 characters); otherwise zero and false.
    bool getColor(const char* name, Vector4* out) const;

    // The value as a file name: itself when FileSystem::fileExists finds it, else the first
    // non-empty directory path, from this namespace up through its parents, joined with it
    // that names an existing file. False when none does (or the property is missing).
    bool getPath(const char* name, std::string* path) const;

    // This namespace's variable, else the nearest enclosing namespace's; defaultValue when no
    // namespace defines it.
    const char* getVariable(const char* name, const char* defaultValue = nullptr) const;
    // Gives the value to the furthest-up namespace (this one or an ancestor) that defines the
    // variable, else defines it here.
    void setVariable(const char* name, const char* value);

    static bool parseVector2(const char* str, Vector2* out);
    static bool parseVector3(const char* str, Vector3* out);
    static bool parseVector4(const char* str, Vector4* out);
    static bool parseAxisAngle(const char* str, Quaternion* out);
    static bool parseColor(const char* str, Vector3* out);
    static bool parseColor(const char* str, Vector4* out);

    // The folder (ending in '/') getPath tries names in; null clears it.
    void setDirectoryPath(const std::string* path);
    void setDirectoryPath(const std::string& path);

private:
    struct Resolution;

    void readProperties(Stream* stream);
    // The depth at which a child of this namespace would be opened (the file root is 0).
    int childDepth() const;
    void resolveInheritance(const char* id, Resolution& resolution);
    static bool chargeCopy(const Properties& subtree, Resolution& resolution);
    void inheritFrom(const Properties& parent, Resolution& resolution);
    void mergeWith(Properties& overlay, Resolution& resolution);
    Properties* findNamespace(const char* id, Resolution& resolution) const;
    const Property* find(const char* name) const;
    const char* currentValue() const;
    void adoptChildren();

    std::string _namespace;
    std::string _id;
    std::string _parentID;
    std::vector<Property> _properties;
    std::size_t _propertiesItr;
    std::vector<Properties*> _namespaces;
    std::size_t _namespacesItr;
    std::map<std::string, std::string> _variables;
    std::unique_ptr<std::string> _dirPath;
    Properties* _parent;
    // The file tree this namespace was selected from, when create handed it out; freed after
    // this namespace has left it.
    Properties* _ownedRoot;
};

}  // namespace gameplay
