#pragma once

#include <string>

namespace norvaso::sdk_core {

// Hears the outcome of unpacking a model archive: the model cache hears it from the archive
// loader (the path is the archive file, which is also the cache key), a model from the cache
// (the path is the unpacked folder).
class ModelLoaderListener {
public:
    virtual ~ModelLoaderListener() = default;
    virtual void modelLoaded(const std::string& path) = 0;
    virtual void errorLoading(const std::string& key, const std::string& message) = 0;
};

}  // namespace norvaso::sdk_core
