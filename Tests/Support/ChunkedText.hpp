#pragma once
// A text handed out as a file read in pieces would be: at most `chunk` bytes a call.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace sorvik::test {

class ChunkedText {
public:
    explicit ChunkedText(const std::string& text, std::size_t chunk = SIZE_MAX) : text_(text), chunk_(chunk) {}
    std::size_t operator()(char* into, std::size_t room) {
        const std::size_t n = std::min({room, chunk_, text_.size() - at_});
        std::memcpy(into, text_.data() + at_, n);
        at_ += n;
        return n;
    }

private:
    const std::string& text_;
    std::size_t chunk_;
    std::size_t at_ = 0;
};

}  // namespace sorvik::test
