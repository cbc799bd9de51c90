// The viewer pages' files, built into the binary (see embed_files.cmake).
#pragma once

#include <string_view>

namespace relay {

struct EmbeddedFile {
    const char* name;
    std::string_view bytes;
};
extern const EmbeddedFile kEmbeddedFiles[];
extern const unsigned kEmbeddedFileCount;

struct WebAsset {
    std::string_view body;
    std::string_view contentType;
};

// The file of that name with the content type its extension gives; false
// when there is no such file.
bool findWebAsset(std::string_view name, WebAsset* out);

}  // namespace relay
