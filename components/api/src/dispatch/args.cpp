/*
 * Turns the named members of a call's JSON arguments into typed values, or into an ApiError that
 * tells what was wrong. Each method of `Args` looks its member up through `raw`, which gives null
 * for an absent name, so a member left out and an explicit null read the same. The free readers
 * below check type, range, length and encoding; the optional and fallback forms treat null on
 * their own and pass the rest to the same checks. A member of the wrong type is therefore an error
 * there too, not a reason to fall back; only `lenient_text` swallows it.
 */
#include "velmora/api/dispatch/args.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <type_traits>

#include "ops/known_countries.hpp"
#include "velmora/core/result.hpp"
#include "velmora/core/text/utf8.hpp"
#include "velmora/db/foundation/country_text.hpp"

namespace velmora::api {
namespace {

using engine::ApiError;
using engine::ApiResult;
using nlohmann::json;

// Where `raw` records the names it is asked for, one pointer for each thread; null while nobody is
// recording. The set belongs to whoever called `note_names_in`.
thread_local std::set<std::string, std::less<>>* noted_names = nullptr;

// A null that lives as long as the program, so that `raw` can return a reference even when there
// is no member to refer to.
const json& null_value() {
    static const json null;
    return null;
}

// Keeps a float recognisable as one in an error text: 3.0 formatted as `3` gets `.0` added, while
// 1e+20 already has its `e` and stays. NaN fails both comparisons with zero and so falls through
// to "NaN".
std::string float_text(double value) {
    if (!std::isfinite(value))
        return value > 0 ? "inf" : (value < 0 ? "-inf" : "NaN");
    std::string text = fmt::format("{}", value);
    if (text.find_first_of(".eE") == std::string::npos)
        text += ".0";
    return text;
}

// For the text "7" where an id belongs this gives: invalid type: string "7", expected i64.
std::string type_error(const json& found, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", json_value_kind(found), expected);
}

ApiError too_long() {
    return engine::validation_error("That text is too long.");
}

// An integer within the signed 64-bit range, or the reason it is not one.
std::expected<std::int64_t, std::string> read_i64(const json& value) {
    // `is_number_integer` is true for signed and unsigned values alike, so the unsigned case is
    // told apart inside. 9223372036854775807 still fits; one more is refused here instead of
    // wrapping to a negative number. A float is refused even when whole, such as 5.0.
    if (value.is_number_integer()) {
        if (value.is_number_unsigned()) {
            auto number = value.get<std::uint64_t>();
            if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return std::unexpected(
                    fmt::format("invalid value: integer `{}`, expected i64", number));
            return static_cast<std::int64_t>(number);
        }
        return value.get<std::int64_t>();
    }
    return std::unexpected(type_error(value, "i64"));
}

// A member that may be left out: none when it is null, else what `read` (the reader of the
// required form) makes of it, its error included.
template <class Read>
auto when_given(const json& value, Read&& read)
    -> ApiResult<std::optional<typename std::invoke_result_t<Read&>::value_type>> {
    using T = typename std::invoke_result_t<Read&>::value_type;
    // `read` is not called for null, since the required reader behind it would refuse null as a
    // wrong type.
    if (value.is_null())
        return std::optional<T>{};
    return std::optional<T>{TRY(read())};
}

// Keeps the order and any duplicates, and gives an empty list for an empty array. The first
// element that is not a 64-bit integer ends the reading, and no partial list is returned.
ApiResult<std::vector<std::int64_t>> read_id_list(std::string_view name, const json& value) {
    if (!value.is_array())
        return std::unexpected(argument_error(name, type_error(value, "a sequence")));
    std::vector<std::int64_t> ids;
    ids.reserve(value.size());
    for (const auto& element : value) {
        auto id = read_i64(element);
        if (!id)
            return std::unexpected(argument_error(name, id.error()));
        ids.push_back(*id);
    }
    return ids;
}

// The reason a text is not one an argument takes: over the cap, or bytes that are not UTF-8
// (which no JSON reader lets through, but a caller in the program could).
std::optional<ApiError> text_refusal(std::string_view name, const std::string& text) {
    // Counts bytes, not characters; a text of exactly kMaxTextBytes passes. The length comes
    // first, so an overlong text is refused without being scanned for UTF-8.
    if (text.size() > kMaxTextBytes)
        return too_long();
    if (!core::is_valid_utf8(text))
        return argument_error(name, "invalid value: bytes that are not UTF-8, expected a string");
    return std::nullopt;
}

// The cap holds for each text by itself, not for their sum. One refused element refuses the whole
// list.
ApiResult<std::vector<std::string>> read_text_list(std::string_view name, const json& value) {
    if (!value.is_array())
        return std::unexpected(argument_error(name, type_error(value, "a sequence")));
    std::vector<std::string> texts;
    texts.reserve(value.size());
    for (const auto& element : value) {
        if (!element.is_string())
            return std::unexpected(argument_error(name, type_error(element, "a string")));
        // Checked through a reference, so a text is copied only once it has passed.
        if (auto refusal = text_refusal(name, element.get_ref<const std::string&>()))
            return std::unexpected(std::move(*refusal));
        texts.push_back(element.get<std::string>());
    }
    return texts;
}

ApiResult<std::string> read_text(std::string_view name, const json& value) {
    if (!value.is_string())
        return std::unexpected(argument_error(name, type_error(value, "a string")));
    const auto& text = value.get_ref<const std::string&>();
    if (auto refusal = text_refusal(name, text))
        return std::unexpected(std::move(*refusal));
    return text;
}

}  // namespace

// Names a JSON value for an error text, with the value itself for scalars but only the kind for
// arrays and objects, which keeps the message short whatever they hold.
std::string json_value_kind(const json& value) {
    switch (value.type()) {
        case json::value_t::null:
            return "null";
        case json::value_t::boolean:
            return fmt::format("boolean `{}`", value.get<bool>());
        case json::value_t::number_integer:
            return fmt::format("integer `{}`", value.get<std::int64_t>());
        case json::value_t::number_unsigned:
            return fmt::format("integer `{}`", value.get<std::uint64_t>());
        case json::value_t::number_float:
            return fmt::format("floating point `{}`", float_text(value.get<double>()));
        case json::value_t::string:
            // Dumped as JSON to get the quotes and escapes. The replace handler matters: this also
            // describes texts that may not be UTF-8, and the default handler would throw on them.
            return fmt::format("string {}",
                               json(value).dump(-1, ' ', false, json::error_handler_t::replace));
        case json::value_t::array:
            return "sequence";
        case json::value_t::object:
            return "map";
        // Reached for the library's remaining kinds, binary and discarded.
        default:
            return "a value";
    }
}

// The message is the same for every argument; the detail carries the specifics, as in `limit:
// invalid type: null, expected i64`.
ApiError argument_error(std::string_view name, std::string_view reason) {
    return engine::make_api_error(engine::api_code::validation_failed,
                                  engine::api_message::request_not_right,
                                  fmt::format("{}: {}", name, reason));
}

// Acts on the calling thread only and keeps just the pointer: the set must stay alive until this
// is called again with another set or with null, which ends the recording.
void Args::note_names_in(std::set<std::string, std::less<>>* names) {
    noted_names = names;
}

const json& Args::raw(std::string_view name) const {
    // Noted before the lookup, so names that are absent, or asked of a value that is no object,
    // are recorded too.
    if (noted_names != nullptr)
        noted_names->emplace(name);
    // With arguments that are no object each name reads as null: required members are then refused
    // and optional ones count as left out.
    if (!value_.is_object())
        return null_value();
    auto found = value_.find(name);
    return found == value_.end() ? null_value() : *found;
}

ApiResult<bool> Args::boolean(std::string_view name) const {
    const auto& value = raw(name);
    if (!value.is_boolean())
        return std::unexpected(argument_error(name, type_error(value, "a boolean")));
    return value.get<bool>();
}

ApiResult<std::optional<bool>> Args::optional_boolean(std::string_view name) const {
    // This looks the name up twice, here and in `boolean`; a recording set still holds it once.
    return when_given(raw(name), [&] { return boolean(name); });
}

// Checks type and range only. Zero and negative numbers pass, and whether anything has this id is
// for the operation to find out.
ApiResult<std::int64_t> Args::id(std::string_view name) const {
    auto value = read_i64(raw(name));
    if (!value)
        return std::unexpected(argument_error(name, value.error()));
    return *value;
}

ApiResult<std::optional<std::int64_t>> Args::optional_id(std::string_view name) const {
    return when_given(raw(name), [&] { return id(name); });
}

ApiResult<std::int64_t> Args::integer_or(std::string_view name, std::int64_t fallback) const {
    if (raw(name).is_null())
        return fallback;
    return id(name);
}

ApiResult<std::optional<double>> Args::optional_number(std::string_view name) const {
    const auto& value = raw(name);
    if (value.is_null())
        return std::optional<double>{};
    // Integers count as numbers here, so 3 reads as 3.0; beyond 2^53 the conversion to double may
    // round.
    if (!value.is_number())
        return std::unexpected(argument_error(name, type_error(value, "f64")));
    return std::optional<double>{value.get<double>()};
}

ApiResult<std::string> Args::text(std::string_view name) const {
    return read_text(name, raw(name));
}

ApiResult<std::optional<std::string>> Args::optional_text(std::string_view name) const {
    const auto& value = raw(name);
    return when_given(value, [&] { return read_text(name, value); });
}

ApiResult<std::string> Args::text_or(std::string_view name, std::string_view fallback) const {
    const auto& value = raw(name);
    // Only null takes the fallback; an empty text was given and is returned empty.
    if (value.is_null())
        return std::string(fallback);
    return read_text(name, value);
}

// Absent, null, another type, too long and not UTF-8 all come out as none, so the caller cannot
// tell them apart.
std::optional<std::string> Args::lenient_text(std::string_view name) const {
    const auto& value = raw(name);
    if (!value.is_string())
        return std::nullopt;
    const auto& text = value.get_ref<const std::string&>();
    if (text_refusal(name, text))
        return std::nullopt;
    return text;
}

ApiResult<std::vector<std::int64_t>> Args::ids(std::string_view name) const {
    return read_id_list(name, raw(name));
}

ApiResult<std::optional<std::vector<std::int64_t>>> Args::optional_ids(
    std::string_view name) const {
    const auto& value = raw(name);
    return when_given(value, [&] { return read_id_list(name, value); });
}

ApiResult<std::vector<std::int64_t>> Args::ids_or(std::string_view name,
                                                  std::vector<std::int64_t> fallback) const {
    const auto& value = raw(name);
    // An empty array is not null: it gives an empty list, not the fallback.
    if (value.is_null())
        return fallback;
    return read_id_list(name, value);
}

ApiResult<std::vector<std::string>> Args::texts(std::string_view name) const {
    return read_text_list(name, raw(name));
}

ApiResult<std::optional<std::vector<std::string>>> Args::optional_texts(
    std::string_view name) const {
    const auto& value = raw(name);
    return when_given(value, [&] { return read_text_list(name, value); });
}

// A member that is no usable text fails with the argument's name in the detail; a text that
// `db::country_of` refuses fails with whatever `engine::from_db` makes of that error.
ApiResult<core::CountryCode> Args::country(std::string_view name) const {
    auto text = read_text(name, raw(name));
    if (!text)
        return std::unexpected(text.error());
    return engine::from_db(db::country_of(*text));
}

ApiResult<std::vector<core::CountryCode>> Args::countries(std::string_view name) const {
    auto list = read_text_list(name, raw(name));
    if (!list)
        return std::unexpected(list.error());
    return country_codes(*list);
}

// Stops at the first text that is no country. Duplicates are dealt with after the conversion, on
// codes and not on the spellings they came from.
ApiResult<std::vector<core::CountryCode>> country_codes(std::span<const std::string> texts) {
    std::vector<core::CountryCode> codes;
    for (const auto& text : texts) {
        auto code = TRY(engine::from_db(db::country_of(text)));
        codes.push_back(code);
    }
    return distinct_countries(std::move(codes));
}

// Required, and matched exactly: "iOS" is refused just as an unknown store is.
ApiResult<core::Store> Args::store() const {
    const auto text = TRY(read_text("store", raw("store")));
    if (text == "ios")
        return core::Store::ios;
    if (text == "play")
        return core::Store::play;
    return std::unexpected(argument_error(
        "store", fmt::format("unknown variant `{}`, expected `ios` or `play`", text)));
}

ApiResult<core::Platform> Args::platform() const {
    const auto& value = raw("platform");
    // Left out means iPhone, unlike `store`, which has no default.
    if (value.is_null())
        return core::Platform::iphone;
    const auto text = TRY(read_text("platform", value));
    if (text == "iphone")
        return core::Platform::iphone;
    if (text == "ipad")
        return core::Platform::ipad;
    if (text == "mac")
        return core::Platform::mac;
    return std::unexpected(argument_error(
        "platform",
        fmt::format("unknown variant `{}`, expected one of `iphone`, `ipad`, `mac`", text)));
}

// Left out means "you"; any other text is taken as it is, an empty one included.
ApiResult<std::string> Args::by() const {
    const auto& value = raw("by");
    if (value.is_null())
        return std::string("you");
    return read_text("by", value);
}

}  // namespace velmora::api
