#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace gameplay {

class Properties;
class Stream;

namespace testkit {
void resetEngineState();
}

// Turns a file name into the path the engine opens: a name starting with '/' is used as it
// is; any other name becomes the resource path followed by FileSystem::resolvePath(name), by
// plain concatenation (the resource path ends with '/' whenever the system sets it). This is
// the one way a name becomes a path.
void getFullPath(const char* path, std::string& fullPath);

// The engine's file access: every relative file name the engine opens (bundles, material and
// scene files, textures, shader sources) is resolved against one process-wide resource path,
// initially "./". Failures are null streams, null buffers and false results; nothing is
// printed.
//
// Confinement. While a Root is alive, every name that fileExists, open, openFile, readAll and
// listFiles resolve must, after resolution against the resource path and normalisation (links
// resolved where the file exists), lie in or below the root folder, and only regular files are
// opened, without waiting on a FIFO: any other name behaves exactly as a missing file does.
// Model files are untrusted, and everything that reads names out of them (Properties::getPath,
// materials, scenes) goes through here. Without a root every name resolves as described above.
//
// Threads: the resource path, the asset path, the aliases and the root are process-wide and
// unsynchronised; the engine uses them from the render thread only (a model is loaded there
// too).
class FileSystem {
public:
    // Stream modes for open.
    enum StreamMode { READ = 1, WRITE = 2 };
    enum DialogMode { OPEN, SAVE };

    FileSystem() = delete;

    // Confines file access to a folder for its lifetime (see above); the root before it comes
    // back when it ends, so roots nest. A folder that does not exist lets nothing through.
    class Root {
    public:
        explicit Root(const std::string& folder);
        ~Root();
        Root(const Root&) = delete;
        Root& operator=(const Root&) = delete;

    private:
        bool _hadRoot;
        std::string _previous;
    };

    // Stores the text (null: the empty string).
    static void setResourcePath(const char* path);
    static const char* getResourcePath();

    // Sets an alias for every property of every top-level namespace of the properties file
    // (a later name replaces an earlier one). Nothing in this system calls it.
    static void loadResourceAliases(const char* aliasFilePath);
    // The same for the properties of one namespace.
    static void loadResourceAliases(Properties* properties);

    // Answers an empty string: there is no file dialog.
    static std::string displayFileDialog(std::size_t dialogMode, const char* title,
                                         const char* filterDescription, const char* filterExtensions,
                                         const char* initialDirectory);

    // "@name" (at least two characters) answers the path of alias "name" when there is one;
    // every other path is answered as it is. The result lives as long as the alias or path.
    static const char* resolvePath(const char* path);

    // Appends the names of the folder's entries that do not start with '.' and are not folders
    // (under a root: that are regular files inside it). False when the folder cannot be opened.
    // Nothing in this system calls it.
    static bool listFiles(const char* dirPath, std::vector<std::string>& files);

    // The full path exists (a folder counts; under a root only a regular file inside it does).
    static bool fileExists(const char* filePath);

    // Opens the full path for reading ("rb"), or for writing ("wb") when streamMode has WRITE.
    // Null when it does not open. The caller owns the stream.
    static Stream* open(const char* path, std::size_t streamMode = READ);

    // fopen of the full path; the caller closes the file. Nothing in this system calls it.
    static std::FILE* openFile(const char* filePath, const char* mode);

    // The whole file with a 0 byte after it; *fileSize (when given) receives its length. Null
    // when the file does not open, cannot be read whole, or is longer than an int can tell.
    // The caller frees the buffer with delete[].
    static char* readAll(const char* filePath, int* fileSize = nullptr);

    // Non-null and starting with '/'.
    static bool isAbsolutePath(const char* filePath);

    // Stored and answered; nothing else uses the asset path.
    static void setAssetPath(const char* path);
    static const char* getAssetPath();
    // Does nothing: resources are plain files here.
    static void createFileFromAsset(const char* path);

    // dirname of the path followed by '/' ("./" for a bare name); empty for null or "".
    static std::string getDirectoryName(const char* path);
    // From the last '.' to the end, upper-cased (".GPB"); empty without a dot.
    static std::string getExtension(const char* path);

private:
    friend void testkit::resetEngineState();
    // Back to the state at library load: resource path "./", no asset path, no aliases, no root.
    static void reset();
};

}  // namespace gameplay
