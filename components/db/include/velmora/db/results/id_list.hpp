#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace velmora::db {

// The stored form of an ordered list of App Store ids (the BLOB columns `apps` of `latest` and
// `result_lists`, `top` of `checks`): each id as an unsigned LEB128 varint, least significant
// 7-bit group first, the top bit set on every byte but a value's last. No header, no count, no
// terminator; the empty list is the empty byte string.
using IdList = std::vector<std::uint8_t>;

// The bytes of the first `limit` ids (all of them when there are fewer).
IdList encode_app_ids(std::span<const std::uint64_t> ids, std::size_t limit = SIZE_MAX);

// The ids held by the bytes. A value ends at a byte without the top bit or at its tenth byte;
// a value still open when the bytes run out is dropped and ends the list. Never fails.
std::vector<std::uint64_t> decode_id_list(std::span<const std::uint8_t> bytes);
std::vector<std::uint64_t> decode_id_list(std::string_view bytes);

// Reads the values of an id list one at a time without building the list.
class IdListReader {
  public:
    explicit IdListReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    // The next value, or nothing at the end (also when the last value is cut off). Inline: the
    // readers of stored lists call it for every id of every list they scan.
    std::optional<std::uint64_t> next() {
        std::uint64_t value = 0;
        for (unsigned k = 0; pos_ < bytes_.size(); ++k) {
            const std::uint8_t byte = bytes_[pos_++];
            // The tenth byte can only contribute bit 63.
            value |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * k);
            if ((byte & 0x80) == 0 || k == 9) {
                return value;
            }
        }
        return std::nullopt;
    }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

}  // namespace velmora::db
