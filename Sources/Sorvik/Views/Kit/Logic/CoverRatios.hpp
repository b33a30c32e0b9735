#pragma once
// The cover ratios the crop sheet and the delivery rules offer. Pure.
#include <array>
#include <string_view>

namespace sorvik::app {

/// A ratio choice: its label (shown as it stands) and width divided by height.
struct CoverRatio {
    std::string_view label;
    double ratio;
};
inline constexpr std::array<CoverRatio, 4> coverRatios{{
    {"3:4", 0.75},
    {"9:16", 0.5625},
    {"16:9", 16.0 / 9.0},
    {"1:1", 1.0},
}};

}  // namespace sorvik::app
