/*
 * Looks up a viewer-page file by exact name in the built-in table and pairs its bytes with a
 * content type taken from the name's extension.
 */
#include "relay/web_assets.h"

namespace relay {
namespace {

// The suffix test is case-sensitive, so ".HTML" falls back to octet-stream.
std::string_view contentTypeFor(std::string_view name) {
    const auto endsWith = [&](std::string_view suffix) {
        return name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix;
    };
    if (endsWith(".html")) return "text/html; charset=utf-8";
    if (endsWith(".css")) return "text/css; charset=utf-8";
    if (endsWith(".js")) return "text/javascript; charset=utf-8";
    return "application/octet-stream";
}

}  // namespace

bool findWebAsset(std::string_view name, WebAsset* out) {
    for (unsigned i = 0; i < kEmbeddedFileCount; ++i) {
        // The first entry with an equal name wins; on a miss out is left unchanged.
        if (name == kEmbeddedFiles[i].name) {
            *out = WebAsset{kEmbeddedFiles[i].bytes, contentTypeFor(name)};
            return true;
        }
    }
    return false;
}

}  // namespace relay
