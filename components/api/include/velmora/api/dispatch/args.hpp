#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/core/stores/country_code.hpp"
#include "velmora/core/stores/store.hpp"
#include "velmora/engine/host/api_error.hpp"

namespace velmora::api {

// The longest required text an operation takes, in bytes.
inline constexpr std::size_t kMaxTextBytes = 2'000'000;

// Reads an operation's arguments by name. An absent key and JSON null read the same way; a
// value that is not an object makes every argument absent. Every refusal is VALIDATION_FAILED
// "Something in that request was not right." with the detail "{name}: {reason}", except a
// required (or optional) text, or an element of a list of texts, over kMaxTextBytes, which
// answers "That text is too long.". A text that is not UTF-8 is refused as a wrong value.
class Args {
  public:
    explicit Args(const nlohmann::json& value) : value_(value) {}

    // The raw value of one argument (null when absent).
    const nlohmann::json& raw(std::string_view name) const;
    // While a set is given on this thread (none ends it), every argument name asked for on the
    // thread is added to it: how the tests find the arguments each operation reads.
    static void note_names_in(std::set<std::string, std::less<>>* names);
    // The whole arguments value as given.
    const nlohmann::json& all() const { return value_; }

    engine::ApiResult<bool> boolean(std::string_view name) const;
    engine::ApiResult<std::optional<bool>> optional_boolean(std::string_view name) const;
    engine::ApiResult<std::int64_t> id(std::string_view name) const;
    engine::ApiResult<std::optional<std::int64_t>> optional_id(std::string_view name) const;
    engine::ApiResult<std::int64_t> integer_or(std::string_view name, std::int64_t fallback) const;
    engine::ApiResult<std::optional<double>> optional_number(std::string_view name) const;
    engine::ApiResult<std::string> text(std::string_view name) const;
    engine::ApiResult<std::optional<std::string>> optional_text(std::string_view name) const;
    engine::ApiResult<std::string> text_or(std::string_view name, std::string_view fallback) const;
    // The lenient optional text: any value that is not a string reads as absent.
    std::optional<std::string> lenient_text(std::string_view name) const;
    engine::ApiResult<std::vector<std::int64_t>> ids(std::string_view name) const;
    engine::ApiResult<std::optional<std::vector<std::int64_t>>> optional_ids(
        std::string_view name) const;
    engine::ApiResult<std::vector<std::int64_t>> ids_or(std::string_view name,
                                                        std::vector<std::int64_t> fallback) const;
    engine::ApiResult<std::vector<std::string>> texts(std::string_view name) const;
    engine::ApiResult<std::optional<std::vector<std::string>>> optional_texts(
        std::string_view name) const;
    // A text argument naming a country, in either case ("US" is "us"). A code the country table
    // does not know fails as storage does: Invalid "There is no store for “{}”." (as passed).
    engine::ApiResult<core::CountryCode> country(std::string_view name) const;
    // A list of such texts, each checked as `country` checks one; the first unknown code fails.
    // A code given again (in either case) is kept once, at its first place.
    engine::ApiResult<std::vector<core::CountryCode>> countries(std::string_view name) const;
    // The argument `store`: "ios" or "play".
    engine::ApiResult<core::Store> store() const;
    // The argument `platform`: "iphone" (also when absent), "ipad" or "mac".
    engine::ApiResult<core::Platform> platform() const;
    // The argument `by`: who makes the change; "you" when absent.
    engine::ApiResult<std::string> by() const;

  private:
    const nlohmann::json& value_;
};

// Country codes of texts in either case, as `Args::countries` makes them (repeats kept once), for
// a list an operation read (or chose) before it could check the codes.
engine::ApiResult<std::vector<core::CountryCode>> country_codes(std::span<const std::string> texts);

// VALIDATION_FAILED for argument `name` with the reader's reason as detail.
engine::ApiError argument_error(std::string_view name, std::string_view reason);

// How the JSON reader names a value it found: `null`, `boolean \`true\``, `integer \`7\``,
// `floating point \`7.0\``, `string "x"`, `sequence`, `map`.
std::string json_value_kind(const nlohmann::json& value);

}  // namespace velmora::api
