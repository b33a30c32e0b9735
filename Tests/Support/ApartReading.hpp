#pragma once
// A workspace text's assets and projects read in pieces, their arrays decoded on one thread as
// readArray reads them or apart in batches of a given size, and written back as text: two
// readings to compare, for tests and fuzzing.
#include <string>

#include "SorvikCore/JsonApart.hpp"
#include "SorvikCore/JsonPieces.hpp"
#include "SorvikCore/WorkspaceModels.hpp"
#include "Support/ChunkedText.hpp"

namespace sorvik::test {

/// The batch size readLists hands its arrays' decoders; 0 for one thread.
inline thread_local std::size_t listBatchBytes = 0;

template <auto decode>
auto listIn(json::Value& value, const json::Path& path) {
    if (listBatchBytes == 0) return json::readArray(value, path, decode);
    return json::readArrayApart(value, path, decode, listBatchBytes);
}

/// The "assets" and "projects" of a workspace text read in pieces through `window` bytes, the
/// text handed over `chunk` bytes at a time; the arrays decoded apart in batches of `batch`
/// bytes, or on one thread where it is 0. Written back as a workspace of only those.
inline std::string readLists(const std::string& text, std::size_t batch, std::size_t window = json::pieceWindow,
                             std::size_t chunk = SIZE_MAX) {
    listBatchBytes = batch;
    ChunkedText read(text, chunk);
    const auto decode = [](json::Value& value, const json::Path& path) {
        json::Nested<std::vector<IndexedAsset>> assets(path, "assets", listIn<coding::decodeIndexedAsset>);
        json::Nested<std::vector<Delivery>> projects(path, "projects", listIn<coding::decodeDelivery>);
        json::readObject(value, path, {&assets, &projects});
        WorkspaceState state;
        state.projects = projects.required();
        state.assets = assets.required();
        return coding::text(state);
    };
    return json::readDocumentInPieces(read, "workspace.json", decode, window);
}

}  // namespace sorvik::test
