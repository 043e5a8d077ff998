/*
 * Checks the compact byte form of app id lists, in which each id takes seven bits per byte, lowest
 * bits first, and a set top bit means that more bytes follow. Lists are encoded and decoded back,
 * and damaged bytes are decoded directly. Decoding reports no errors, so a cut-off end just
 * shortens the list.
 */
#include "velmora/db/results/id_list.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace velmora::db {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Ids = std::vector<std::uint64_t>;

TEST(IdList, EncodesEachIdAsAVarint) {
    struct Case {
        Ids ids;
        Bytes bytes;
    };
    // For 300 the low seven bits are 0x2C, stored as 0xAC with the top bit set, and the remaining
    // 2 follows. The largest id fills nine bytes with 63 bits and needs a tenth for the last one.
    const Case cases[] = {
        {{}, {}},
        {{0}, {0x00}},
        {{1}, {0x01}},
        {{127}, {0x7F}},
        {{128}, {0x80, 0x01}},
        {{300}, {0xAC, 0x02}},
        {{300, 1}, {0xAC, 0x02, 0x01}},
        {{std::numeric_limits<std::uint64_t>::max()},
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encode_app_ids(c.ids), c.bytes);
        EXPECT_EQ(decode_id_list(c.bytes), c.ids);
    }
}

TEST(IdList, EncodesOnlyTheFirstLimitIds) {
    const Ids ids = {5, 6, 7, 8};
    EXPECT_EQ(encode_app_ids(ids, 2), (Bytes{5, 6}));
    EXPECT_EQ(encode_app_ids(ids, 10), (Bytes{5, 6, 7, 8}));
    EXPECT_EQ(encode_app_ids(ids, 0), Bytes{});
}

TEST(IdList, DecodingDropsACutOffValueAndNeverFails) {
    struct Case {
        Bytes bytes;
        Ids ids;
    };
    const Case cases[] = {
        {{0xAC}, {}},
        {{0x01, 0xAC}, {1}},
        {{0x01, 0x80, 0x80}, {1}},
        // The tenth byte ends a value whatever its top bit; only its lowest bit counts.
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x05},
         {std::numeric_limits<std::uint64_t>::max(), 5}},
        {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x7E}, {0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode_id_list(c.bytes), c.ids);
    }
}

TEST(IdList, RoundTripsRealStoreIdsAndReadsStepByStep) {
    // One id is above 32 bits, one is 0 and one appears twice, so width, order and duplicates must
    // all survive.
    const Ids ids = {284882215, 389801252, 1, 0, 6448311069, 284882215};
    const auto bytes = encode_app_ids(ids);
    EXPECT_EQ(decode_id_list(bytes), ids);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(decode_id_list(std::string_view(text)), ids);

    IdListReader reader(bytes);
    Ids read;
    // The loop stops on an empty optional, not on the value, so the id 0 does not end it early.
    while (auto id = reader.next()) {
        read.push_back(*id);
    }
    EXPECT_EQ(read, ids);
    EXPECT_FALSE(reader.next());
}

}  // namespace
}  // namespace velmora::db
