#pragma once
// 128-bit identifiers (libuuid), written as upper-case canonical text.
#include <array>
#include <compare>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace sorvik {

class UUID {
public:
    UUID() = default;  // the nil identifier
    explicit UUID(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}

    /// A fresh random identifier.
    static UUID make();
    /// The canonical 8-4-4-4-12 hexadecimal form, either letter case, nothing around it.
    static std::optional<UUID> parse(std::string_view text);

    /// Upper-case canonical text of 36 characters.
    std::string string() const;
    const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }

    friend auto operator<=>(const UUID&, const UUID&) = default;
    friend bool operator==(const UUID&, const UUID&) = default;

private:
    std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace sorvik

template <>
struct std::hash<sorvik::UUID> {
    /// Both halves folded and mixed (the finaliser of MurmurHash3): a few multiplies, where a
    /// byte at a time took sixteen in a row.
    std::size_t operator()(const sorvik::UUID& id) const noexcept {
        std::uint64_t low, high;
        std::memcpy(&low, id.bytes().data(), 8);
        std::memcpy(&high, id.bytes().data() + 8, 8);
        std::uint64_t h = low ^ (high * 0x9E3779B97F4A7C15ULL);
        h ^= h >> 33;
        h *= 0xFF51AFD7ED558CCDULL;
        h ^= h >> 33;
        h *= 0xC4CEB9FE1A85EC53ULL;
        return h ^ (h >> 33);
    }
};
