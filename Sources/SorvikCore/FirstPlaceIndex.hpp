#pragma once
// The first place of each key in a list, as one open-addressed table of 64-bit slots: building it
// for a hundred thousand entries is one allocation and a pass, not a node per entry, and a lookup
// reads one slot before it reads the list. The table holds hashes and places only; the keys stay
// in the list, which the caller reads when a slot's hash matches.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

namespace sorvik {

class FirstPlaceIndex {
public:
    /// Empties the index and makes room for `count` keys.
    void reset(std::size_t count) {
        // At most half full: probes stay short.
        slots_.assign(std::bit_ceil(std::max<std::size_t>(16, count * 2)), 0);
        count_ = 0;
    }
    void clear() {
        slots_.clear();
        count_ = 0;
    }

    /// Adds `place` under `hash` unless a place added before holds the same key, which
    /// `sameKey(thatPlace)` tells. Returns the key's first place. At most as many keys as the
    /// last reset made room for.
    template <class SameKey>
    std::size_t add(std::size_t hash, std::size_t place, SameKey&& sameKey) {
        if (slots_.empty() || (count_ + 1) * 2 > slots_.size()) throw std::length_error("FirstPlaceIndex is full");
        const std::size_t mask = slots_.size() - 1;
        const std::uint64_t tag = tagOf(hash);
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            const std::uint64_t slot = slots_[at];
            if (slot == 0) {
                slots_[at] = tag | (static_cast<std::uint64_t>(place) + 1);
                ++count_;
                return place;
            }
            const std::size_t other = (slot & placeMask) - 1;
            if ((slot & ~placeMask) == tag && sameKey(other)) return other;
        }
    }

    /// The first place added under `hash` whose key `isKey(place)` says is the one looked for.
    template <class IsKey>
    std::optional<std::size_t> find(std::size_t hash, IsKey&& isKey) const {
        if (slots_.empty()) return std::nullopt;
        const std::size_t mask = slots_.size() - 1;
        const std::uint64_t tag = tagOf(hash);
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            const std::uint64_t slot = slots_[at];
            if (slot == 0) return std::nullopt;
            const std::size_t place = (slot & placeMask) - 1;
            if ((slot & ~placeMask) == tag && isKey(place)) return place;
        }
    }

    /// How many distinct keys were added.
    std::size_t size() const { return count_; }

private:
    // Each slot: the place plus one (0 when empty) in the low half, the hash's high half above.
    // Places fit in 32 bits: no list the library holds comes near.
    static constexpr std::uint64_t placeMask = 0xFFFF'FFFFULL;
    static std::uint64_t tagOf(std::size_t hash) { return static_cast<std::uint64_t>(hash) & ~placeMask; }

    std::vector<std::uint64_t> slots_;
    std::size_t count_ = 0;
};

}  // namespace sorvik
