#pragma once
// The place of each asset identifier in the index's list: one open-addressed table, so building
// it for tens of thousands of assets is one allocation and a pass, not a node per asset.
#include <cstddef>
#include <optional>
#include <vector>

#include "SorvikCore/FirstPlaceIndex.hpp"
#include "SorvikCore/WorkspaceModels.hpp"

namespace sorvik::app {

class AssetIdIndex {
public:
    /// Indexes `assets`; an identifier listed twice keeps its first place.
    void build(const std::vector<IndexedAsset>& assets);
    void clear();

    /// The first place of `id` in the list it was built from (passed again, as it is now: the
    /// same identifiers at the same places).
    std::optional<std::size_t> find(const std::vector<IndexedAsset>& assets, const UUID& id) const;
    /// How many distinct identifiers were indexed.
    std::size_t size() const { return places_.size(); }

private:
    FirstPlaceIndex places_;
};

}  // namespace sorvik::app
