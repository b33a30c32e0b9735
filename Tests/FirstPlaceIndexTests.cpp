// The first place of each key in a list, with hashes that collide as often as the caller's may.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "SorvikCore/FirstPlaceIndex.hpp"

using sorvik::FirstPlaceIndex;

namespace {

struct Indexed {
    std::vector<std::string> keys;
    FirstPlaceIndex index;
    std::function<std::size_t(const std::string&)> hash;

    std::size_t add(std::size_t place) {
        return index.add(hash(keys[place]), place, [&](std::size_t other) { return keys[other] == keys[place]; });
    }
    std::optional<std::size_t> find(const std::string& key) const {
        return index.find(hash(key), [&](std::size_t place) { return keys[place] == key; });
    }
};

}  // namespace

TEST(FirstPlaceIndex, EveryKeyIsFoundAtItsFirstPlaceWhateverItsHashShares) {
    // Real hashes; hashes that share their high half (the slot's tag) with every other; hashes
    // that are all the same, so that every key is told apart by the list alone.
    const std::vector<std::function<std::size_t(const std::string&)>> hashes{
        [](const std::string& key) { return std::hash<std::string>()(key); },
        [](const std::string& key) { return std::hash<std::string>()(key) & 0xFFFF'FFFFULL; },
        [](const std::string&) { return std::size_t{42}; },
    };
    for (const auto& hash : hashes) {
        Indexed f{{}, {}, hash};
        const std::size_t count = hash("a") == 42 ? 300 : 20000;
        for (std::size_t i = 0; i < count; ++i) {
            f.keys.push_back("/src/项目/" + std::to_string(i) + ".png");
            // Some keys are listed again further on.
            if (i % 5 == 2) f.keys.push_back(f.keys[i / 2 * 6 / 5]);
        }
        f.index.reset(f.keys.size());
        std::unordered_map<std::string, std::size_t> expected;
        for (std::size_t place = 0; place < f.keys.size(); ++place) {
            const auto [it, added] = expected.try_emplace(f.keys[place], place);
            EXPECT_EQ(f.add(place), it->second);
        }
        EXPECT_EQ(f.index.size(), expected.size());
        for (const auto& [key, place] : expected) ASSERT_EQ(f.find(key), place) << key;
        EXPECT_FALSE(f.find("/src/项目/none.png"));
        EXPECT_FALSE(f.find(""));
    }
}

TEST(FirstPlaceIndex, AResetIndexHoldsNothingAndAFullOneRefusesMore) {
    Indexed f{{"a", "b", "c"}, {}, [](const std::string& key) { return std::hash<std::string>()(key); }};
    EXPECT_FALSE(f.find("a"));  // never reset: empty
    EXPECT_THROW(f.add(0), std::length_error);
    f.index.reset(3);
    for (std::size_t place = 0; place < 3; ++place) f.add(place);
    EXPECT_EQ(f.find("c"), 2u);
    f.index.reset(1);
    EXPECT_EQ(f.index.size(), 0u);
    EXPECT_FALSE(f.find("c"));
    // Room for 1 is 16 slots, at most half of them taken.
    f.keys.clear();
    for (int i = 0; i < 9; ++i) f.keys.push_back(std::to_string(i));
    for (std::size_t place = 0; place < 8; ++place) f.add(place);
    EXPECT_THROW(f.add(8), std::length_error);
    EXPECT_EQ(f.find("7"), 7u);
    f.index.clear();
    EXPECT_FALSE(f.find("7"));
}
