#include "Sorvik/Stores/AssetIdIndex.hpp"

#include <algorithm>
#include <bit>
#include <functional>

namespace sorvik::app {

namespace {

// Places fit in 32 bits: a library file of at most 1 GB holds far fewer assets.
constexpr std::uint64_t placeMask = 0xFFFF'FFFFULL;

std::uint64_t tagOf(std::size_t hash) { return static_cast<std::uint64_t>(hash) & ~placeMask; }

}  // namespace

void AssetIdIndex::clear() {
    slots_.clear();
    count_ = 0;
}

void AssetIdIndex::build(const std::vector<IndexedAsset>& assets) {
    // At most half full: probes stay short.
    const std::size_t capacity = std::bit_ceil(std::max<std::size_t>(16, assets.size() * 2));
    slots_.assign(capacity, 0);
    count_ = 0;
    const std::size_t mask = capacity - 1;
    for (std::size_t place = 0; place < assets.size(); ++place) {
        const UUID& id = assets[place].id();
        const std::size_t hash = std::hash<UUID>()(id);
        const std::uint64_t tag = tagOf(hash);
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            const std::uint64_t slot = slots_[at];
            if (slot == 0) {
                slots_[at] = tag | (place + 1);
                ++count_;
                break;
            }
            if ((slot & ~placeMask) == tag && assets[(slot & placeMask) - 1].id() == id) break;
        }
    }
}

std::optional<std::size_t> AssetIdIndex::find(const std::vector<IndexedAsset>& assets, const UUID& id) const {
    if (slots_.empty()) return std::nullopt;
    const std::size_t mask = slots_.size() - 1;
    const std::size_t hash = std::hash<UUID>()(id);
    const std::uint64_t tag = tagOf(hash);
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        const std::uint64_t slot = slots_[at];
        if (slot == 0) return std::nullopt;
        const std::size_t place = (slot & placeMask) - 1;
        if ((slot & ~placeMask) == tag && place < assets.size() && assets[place].id() == id) return place;
    }
}

}  // namespace sorvik::app
