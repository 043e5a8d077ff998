#pragma once

// Random texts made of given pieces, for comparing the readers' hand-written matchers with the
// regular expressions they stand for.

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::stores {

class RandomText {
  public:
    explicit RandomText(std::vector<std::string> pieces, std::uint32_t seed = 7)
        : pieces_(std::move(pieces)), seed_(seed) {}

    // Up to `max_pieces` pieces joined.
    std::string next(std::size_t max_pieces = 24) {
        std::string text;
        for (std::size_t n = draw() % (max_pieces + 1); n > 0; --n) {
            text += pieces_[draw() % pieces_.size()];
        }
        return text;
    }

  private:
    std::uint32_t draw() {
        seed_ = seed_ * 1664525u + 1013904223u;
        return seed_ >> 8;
    }

    std::vector<std::string> pieces_;
    std::uint32_t seed_;
};

}  // namespace velmora::stores
