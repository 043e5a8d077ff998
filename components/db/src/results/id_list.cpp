/*
 * Converts app ids to a compact byte list and back: the encoder writes seven bits per byte, lowest
 * group first, and both decoders collect what IdListReader yields until it yields nothing.
 */
#include "velmora/db/results/id_list.hpp"

#include <algorithm>

namespace velmora::db {

IdList encode_app_ids(std::span<const std::uint64_t> ids, std::size_t limit) {
    IdList out;
    const std::size_t count = std::min(ids.size(), limit);
    out.reserve(count * 4);
    for (std::size_t i = 0; i < count; ++i) {
        std::uint64_t value = ids[i];
        // The high bit marks that more bytes follow. For example, 300 is written as 0xAC then
        // 0x02, while 5 takes one byte.
        while (value >= 0x80) {
            out.push_back(static_cast<std::uint8_t>((value & 0x7F) | 0x80));
            value >>= 7;
        }
        out.push_back(static_cast<std::uint8_t>(value));
    }
    return out;
}

std::vector<std::uint64_t> decode_id_list(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint64_t> out;
    out.reserve(bytes.size() / 3 + 1);
    IdListReader reader(bytes);
    while (auto value = reader.next()) {
        out.push_back(*value);
    }
    return out;
}

std::vector<std::uint64_t> decode_id_list(std::string_view bytes) {
    return decode_id_list(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace velmora::db
