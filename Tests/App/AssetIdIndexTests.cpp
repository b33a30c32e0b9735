// Finding an asset's place by identifier, as the store does for every file it shows.
#include <gtest/gtest.h>

#include <unordered_map>

#include "Sorvik/Stores/AssetIdIndex.hpp"

using sorvik::IndexedAsset;
using sorvik::UUID;
using sorvik::app::AssetIdIndex;

namespace {

IndexedAsset assetWith(const UUID& id) {
    IndexedAsset asset;
    asset.file.id = id;
    return asset;
}

}  // namespace

TEST(AssetIdIndex, FindsEveryAssetAtItsFirstPlaceAndNothingElse) {
    std::vector<IndexedAsset> assets;
    std::unordered_map<UUID, std::size_t> expected;
    for (std::size_t i = 0; i < 5000; ++i) {
        assets.push_back(assetWith(UUID::make()));
        expected.try_emplace(assets.back().id(), assets.size() - 1);
        // Some identifiers listed again further on keep their first place.
        if (i % 7 == 3) assets.push_back(assetWith(assets[i / 2].id()));
    }
    AssetIdIndex index;
    index.build(assets);
    EXPECT_EQ(index.size(), expected.size());
    for (const auto& [id, place] : expected) EXPECT_EQ(index.find(assets, id), place);
    for (int i = 0; i < 1000; ++i) EXPECT_FALSE(index.find(assets, UUID::make()));
    EXPECT_FALSE(index.find(assets, UUID()));
}

TEST(AssetIdIndex, EmptyClearedAndRebuiltIndexesHoldOnlyTheirList) {
    AssetIdIndex index;
    const std::vector<IndexedAsset> none;
    EXPECT_FALSE(index.find(none, UUID::make()));
    index.build(none);
    EXPECT_EQ(index.size(), 0u);
    EXPECT_FALSE(index.find(none, UUID::make()));

    std::vector<IndexedAsset> many;
    for (int i = 0; i < 100; ++i) many.push_back(assetWith(UUID::make()));
    index.build(many);
    const std::vector<IndexedAsset> fewer(many.begin() + 90, many.end());
    index.build(fewer);
    EXPECT_EQ(index.size(), 10u);
    EXPECT_FALSE(index.find(fewer, many[0].id()));
    EXPECT_EQ(index.find(fewer, many[95].id()), 5u);
    index.clear();
    EXPECT_EQ(index.size(), 0u);
    EXPECT_FALSE(index.find(fewer, many[95].id()));
}
