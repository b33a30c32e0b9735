#include "Sorvik/Stores/AssetIdIndex.hpp"

#include <functional>

namespace sorvik::app {

void AssetIdIndex::clear() { places_.clear(); }

void AssetIdIndex::build(const std::vector<IndexedAsset>& assets) {
    places_.reset(assets.size());
    for (std::size_t place = 0; place < assets.size(); ++place) {
        const UUID& id = assets[place].id();
        places_.add(std::hash<UUID>()(id), place, [&](std::size_t other) { return assets[other].id() == id; });
    }
}

std::optional<std::size_t> AssetIdIndex::find(const std::vector<IndexedAsset>& assets, const UUID& id) const {
    return places_.find(std::hash<UUID>()(id),
                        [&](std::size_t place) { return place < assets.size() && assets[place].id() == id; });
}

}  // namespace sorvik::app
