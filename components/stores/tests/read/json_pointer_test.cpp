/*
 * Checks the lookup of a value by JSON Pointer, where a step that cannot be taken gives a null
 * pointer instead of an exception, and the variant that answers strings alone.
 */
#include "velmora/stores/read/json_pointer.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace velmora::stores {
namespace {

TEST(ResolvePointer, StepsThroughObjectsAndArrays) {
    const auto doc = nlohmann::json::parse(R"({
        "a": [10, [20, 21, 22]], "": 1, "a/b": 2, "a~1": 3, "a~b": 4, "n": null, "s": "x"
    })");
    struct Case {
        const char* pointer;
        // An expected nullopt stands for "nothing found", which differs from finding a JSON null:
        // "/n" gives a pointer to a null value, while "/n/x" gives a null pointer.
        std::optional<nlohmann::json> expected;
    };
    const Case cases[] = {
        {"", doc},
        {"/a/0", 10},
        {"/a/1/2", 22},
        {"/", 1},      // the key ""
        {"/a~1b", 2},  // "~1" is "/"
        {"/a~01", 3},  // "~01" is "~1", not "/"
        {"/a~0b", 4},
        {"/n", nullptr},
        {"/a/1/02", std::nullopt},  // leading zero
        {"/a/+1", std::nullopt},
        {"/a/-", std::nullopt},
        {"/a/2", std::nullopt},  // past the end
        {"/a/99999999999999999999999999", std::nullopt},
        {"/a/", std::nullopt},
        {"/s/0", std::nullopt},  // into a string
        {"/n/x", std::nullopt},
        {"/missing", std::nullopt},
        {"a", std::nullopt},  // no leading "/"
    };
    for (const auto& c : cases) {
        const nlohmann::json* found = resolve_pointer(doc, c.pointer);
        if (c.expected) {
            ASSERT_NE(found, nullptr) << c.pointer;
            EXPECT_EQ(*found, *c.expected) << c.pointer;
        } else {
            EXPECT_EQ(found, nullptr) << c.pointer;
        }
    }
}

TEST(ResolvePointer, StringAtAnswersOnlyStrings) {
    const auto doc = nlohmann::json::parse(R"([["x", 1]])");
    ASSERT_NE(string_at(doc, "/0/0"), nullptr);
    EXPECT_EQ(*string_at(doc, "/0/0"), "x");
    // A number and a position past the end look the same to the caller: both give a null pointer,
    // so one check covers a missing value and a wrong type.
    EXPECT_EQ(string_at(doc, "/0/1"), nullptr);
    EXPECT_EQ(string_at(doc, "/0/2"), nullptr);
}

}  // namespace
}  // namespace velmora::stores
