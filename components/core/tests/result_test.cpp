/*
 * Exercises Result together with the TRY macro, which unwraps a value or leaves the enclosing
 * function with the error. text_or and check are small sources of failure: 0 means success and any
 * other number becomes the error itself, so a test can tell which call failed.
 */
#include "velmora/core/result.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace velmora::core {
namespace {

using Text = Result<std::string, int>;

Text text_or(int error) {
    if (error != 0) {
        return std::unexpected(error);
    }
    return std::string("value");
}

// The counterpart without a value; the empty braces mean success.
Result<void, int> check(int error) {
    if (error != 0) {
        return std::unexpected(error);
    }
    return {};
}

// Counts the steps that ran, so a test sees where a failure stopped the function.
Result<std::size_t, int> steps(int first, int second, std::vector<std::string>& ran) {
    // On failure this returns from steps at once, before the push below. The value types differ
    // (text here, a size in the answer), so only the error is handed on.
    auto a = TRY(text_or(first));
    ran.push_back(a);
    // A void Result has nothing to assign, so TRY stands as a statement.
    TRY(check(second));
    ran.push_back("checked");
    return ran.size();
}

TEST(Result, TryHandsOnTheValueOrReturnsTheFirstError) {
    struct Case {
        int first;
        int second;
        std::vector<std::string> ran;
        Result<std::size_t, int> answer;
    };
    // With 3 and 9 both calls would fail, but the answer is 3 and ran stays empty: the second call
    // is never reached. With 0 and 9 the first step has already left "value" in ran.
    const std::vector<Case> cases{
        {0, 0, {"value", "checked"}, 2u},
        {7, 0, {}, std::unexpected(7)},
        {0, 9, {"value"}, std::unexpected(9)},
        {3, 9, {}, std::unexpected(3)},
    };
    for (const auto& c : cases) {
        std::vector<std::string> ran;
        const auto answer = steps(c.first, c.second, ran);
        EXPECT_EQ(ran, c.ran) << c.first << " " << c.second;
        EXPECT_EQ(answer, c.answer) << c.first << " " << c.second;
    }
}

TEST(Result, TryMovesValuesThatCannotBeCopied) {
    const auto make = [](bool ok) -> Result<std::unique_ptr<int>, std::string> {
        if (!ok) {
            return std::unexpected(std::string("no"));
        }
        return std::make_unique<int>(42);
    };
    const auto use = [&](bool ok) -> Result<int, std::string> {
        // A unique_ptr cannot be copied, so this line compiles only if TRY moves the value out.
        auto p = TRY(make(ok));
        return *p;
    };
    EXPECT_EQ(use(true).value(), 42);
    EXPECT_EQ(use(false).error(), "no");
}

TEST(Result, TryInsideALambdaReturnsFromTheLambdaOnly) {
    int after = 0;
    const auto outer = [&]() -> Result<int, int> {
        const auto inner = [&]() -> Result<int, int> {
            // The error 5 ends inner alone. outer goes on, raises after to 1 and answers 5 + 1 =
            // 6.
            TRY(check(5));
            return 1;
        };
        const auto r = inner();
        ++after;
        return r.has_value() ? 0 : r.error() + 1;
    };
    EXPECT_EQ(outer().value(), 6);
    EXPECT_EQ(after, 1);
}

TEST(Result, KeepsTheInterfaceOfExpected) {
    Text t = text_or(0);
    ASSERT_TRUE(t);
    EXPECT_EQ(*t, "value");
    EXPECT_EQ(t->size(), 5u);
    EXPECT_EQ(text_or(4).value_or("other"), "other");
    // A plain std::expected converts both ways.
    Result<std::string, int> back = std::expected<std::string, int>("x");
    EXPECT_EQ(back.value(), "x");
    const std::expected<std::string, int>& plain = t;
    EXPECT_EQ(plain.value(), "value");
    // Equality looks at the error when both sides failed; a value never equals an error.
    EXPECT_EQ(text_or(2), Text(std::unexpected(2)));
    EXPECT_NE(text_or(0), Text(std::unexpected(2)));
}

}  // namespace
}  // namespace velmora::core
