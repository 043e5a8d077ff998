/*
 * Reads the review filter a caller sends as JSON into a db::ReviewFilter, and turns the review and
 * rating results of the database layer into JSON answers. review_filter_from_json walks an object
 * by key or an array by position and hands the values to read_field, which checks them through
 * filter_text and filter_integer; the first error ends the whole read. The flag unknown_country is
 * carried along the fields and applied only after the last one. The writing functions are plain
 * field-by-field copies that build on each other, such as rows and topic counts inside a page.
 */
#include "velmora/api/records/review_records.hpp"

#include <fmt/format.h>

#include <array>
#include <limits>

#include "velmora/api/records/records.hpp"
#include "velmora/core/stores/country_code.hpp"

namespace velmora::api {

using engine::ApiResult;
using nlohmann::json;

namespace {

// The order is part of the input format: a filter sent as an array is read by position, so element
// 0 is the country and element 9 is newest. Moving an entry would give values to the wrong fields.
// A new entry also needs a branch in read_field and a new count in the length error below.
constexpr std::array<std::string_view, 10> kFilterKeys = {
    "country", "stars", "version", "topic", "lang", "text", "sort", "offset", "limit", "newest"};

// The expected part is inserted as written, so callers bring their own article: "a string", but
// plain "i64".
std::string type_reason(const json& found, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", json_value_kind(found), expected);
}

ApiResult<void> refuse(std::string reason) {
    return std::unexpected(engine::json_error_to_api({std::move(reason), 0, 0}));
}

// Null is a valid answer here and means that the field is not set, while an empty string stays a
// text that is present. Other kinds are refused, with no conversion from numbers.
ApiResult<std::optional<std::string>> filter_text(const json& value) {
    if (value.is_null())
        return std::optional<std::string>{};
    if (!value.is_string())
        return std::unexpected(engine::json_error_to_api({type_reason(value, "a string"), 0, 0}));
    return std::optional<std::string>{value.get<std::string>()};
}

// Takes whole JSON integers only: 5.0 is a float and is refused. Null is refused too, so a field
// that allows null has to handle it before calling this.
ApiResult<std::int64_t> filter_integer(const json& value) {
    // Unsigned values go first because is_number_integer is true for them as well. There,
    // 9223372036854775808, one above the largest i64, would be converted to a negative number
    // instead of being refused.
    if (value.is_number_unsigned()) {
        auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::unexpected(engine::json_error_to_api(
                {fmt::format("invalid value: integer `{}`, expected i64", number), 0, 0}));
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    return std::unexpected(engine::json_error_to_api({type_reason(value, "i64"), 0, 0}));
}

// `unknown_country` is set when the filter names a country the table does not know.
ApiResult<void> read_field(db::ReviewFilter& filter, std::string_view key, const json& value,
                           bool& unknown_country) {
    // Writes the field only after a good read, so a refused value leaves it as it was. Null
    // empties it.
    auto text_into = [&](std::optional<std::string>& field) -> ApiResult<void> {
        auto text = filter_text(value);
        if (!text)
            return std::unexpected(text.error());
        field = std::move(*text);
        return {};
    };
    if (key == "country") {
        std::optional<std::string> text;
        auto read = text_into(text);
        if (!read)
            return read;
        filter.country.reset();
        unknown_country = false;
        if (text) {
            filter.country = core::CountryCode::from(*text);
            // A null country and an unknown one both leave filter.country empty, yet the first
            // means all countries and the second means no match. The flag keeps the two apart.
            unknown_country = !filter.country;
        }
        return {};
    }
    if (key == "version")
        return text_into(filter.version);
    if (key == "topic")
        return text_into(filter.topic);
    if (key == "lang")
        return text_into(filter.lang);
    if (key == "text")
        return text_into(filter.text);
    // The short words "low" and "high" are stored as "lowest" and "highest". Other texts are
    // stored unchanged, and a missing sort matches neither word.
    if (key == "sort") {
        auto done = text_into(filter.sort);
        if (done && filter.sort == "low")
            filter.sort = "lowest";
        else if (done && filter.sort == "high")
            filter.sort = "highest";
        return done;
    }
    // Null is refused here, unlike for the text fields. The numbers are kept in the order sent,
    // duplicates included. If one element fails, the half-filled list is lost with the whole
    // filter.
    if (key == "stars") {
        if (!value.is_array())
            return refuse(type_reason(value, "a sequence"));
        filter.stars.clear();
        for (const auto& element : value) {
            auto star = filter_integer(element);
            if (!star)
                return std::unexpected(star.error());
            filter.stars.push_back(*star);
        }
        return {};
    }
    // Null is an error for these two: a caller who wants the default leaves the key out or sends
    // 0.
    if (key == "offset" || key == "limit") {
        auto number = filter_integer(value);
        if (!number)
            return std::unexpected(number.error());
        // A negative offset or limit reads as the default, as 0 does.
        (key == "offset" ? filter.offset : filter.limit) = std::max<std::int64_t>(*number, 0);
        return {};
    }
    // Null and a negative number both leave the count unset, while 0 is stored as a real count. So
    // -1 means no limit and 0 means no reviews.
    if (key == "newest") {
        if (value.is_null()) {
            filter.newest.reset();
            return {};
        }
        auto number = filter_integer(value);
        if (!number)
            return std::unexpected(number.error());
        // A negative count sets no limit.
        if (*number < 0)
            filter.newest.reset();
        else
            filter.newest = *number;
        return {};
    }
    return {};  // other keys are passed over
}

json stars_json(const std::array<std::int64_t, 5>& stars) {
    // An explicit array, because a default json is null and an empty list would then be written as
    // null instead of [].
    json list = json::array();
    for (auto count : stars)
        list.push_back(count);
    return list;
}

}  // namespace

// Fields that are not named keep the defaults of db::ReviewFilter, so {} and [] both give the
// default filter. A value that is neither object nor array is refused, null included.
ApiResult<db::ReviewFilter> review_filter_from_json(const json& value) {
    db::ReviewFilter filter;
    bool unknown_country = false;
    // No stored review was read from a country the table does not know: nothing matches.
    auto finished = [&]() -> ApiResult<db::ReviewFilter> {
        // This has to wait until all fields are read. With {"country": "zz", "newest": 5} the
        // newest field comes after the country and would overwrite a 0 set earlier.
        if (unknown_country)
            filter.newest = 0;
        return filter;
    };
    if (value.is_object()) {
        for (const auto& [key, field] : value.items()) {
            auto read = read_field(filter, key, field, unknown_country);
            if (!read)
                return std::unexpected(read.error());
        }
        return finished();
    }
    if (value.is_array()) {
        // Checked before the loop, which uses the same index for kFilterKeys: an eleventh element
        // would have no key.
        if (value.size() > kFilterKeys.size())
            return std::unexpected(engine::json_error_to_api(
                {fmt::format("invalid length {}, expected struct ReviewFilter with 10 elements",
                             value.size()),
                 0, 0}));
        // A shorter array is fine: ["us", [1, 2]] sets country and stars and leaves the other
        // eight fields alone.
        for (std::size_t i = 0; i < value.size(); ++i) {
            auto read = read_field(filter, kFilterKeys[i], value[i], unknown_country);
            if (!read)
                return std::unexpected(read.error());
        }
        return finished();
    }
    return std::unexpected(
        engine::json_error_to_api({type_reason(value, "struct ReviewFilter"), 0, 0}));
}

json review_row_json(const db::ReviewRow& row) {
    return json{{"id", row.id},
                {"appId", row.app_id},
                {"country", row.country},
                {"stars", row.stars},
                {"title", row.title},
                {"body", row.body},
                {"version", optional_json(row.version)},
                {"at", row.at},
                {"lang", row.lang},
                {"topics", row.topics},
                {"isNew", row.is_new}};
}

json topic_count_json(const db::TopicCount& topic) {
    return json{{"id", topic.id}, {"name", topic.name}, {"count", topic.count}, {"own", topic.own}};
}

json review_page_json(const db::ReviewPage& page) {
    json rows = json::array();
    for (const auto& row : page.rows)
        rows.push_back(review_row_json(row));
    json versions = json::array();
    for (const auto& version : page.versions)
        versions.push_back(json{{"version", version.version},
                                {"count", version.count},
                                {"average", number_json(version.average)}});
    json topics = json::array();
    for (const auto& topic : page.topics)
        topics.push_back(topic_count_json(topic));
    return json{{"rows", std::move(rows)},
                {"total", page.total},
                {"average", number_json(page.average)},
                {"stars", stars_json(page.stars)},
                {"since", optional_json(page.since)},
                {"versions", std::move(versions)},
                {"topics", std::move(topics)}};
}

json topic_counts_json(const db::TopicCounts& counts) {
    json topics = json::array();
    for (const auto& topic : counts.topics)
        topics.push_back(topic_count_json(topic));
    json apps = json::array();
    for (const auto& app : counts.apps)
        apps.push_back(json{{"app", store_app_json(app.app)},
                            {"read", app.read},
                            {"low", app.low},
                            {"counts", app.counts}});
    return json{{"topics", std::move(topics)},
                {"apps", std::move(apps)},
                {"lang", counts.lang},
                {"hasTopics", counts.has_topics}};
}

json ratings_summary_json(const db::RatingsSummary& summary) {
    json countries = json::array();
    for (const auto& country : summary.countries) {
        // Made anew for each country, since its content is moved into that country's entry at the
        // end of the round.
        json trend = json::array();
        for (const auto& value : country.trend)
            trend.push_back(number_json(value));
        countries.push_back(json{{"country", country.country},
                                 {"average", number_json(country.average)},
                                 {"count", country.count},
                                 {"gained", optional_json(country.gained)},
                                 {"trend", std::move(trend)}});
    }
    // Days without a value are pushed as well, so positions in the list stay the same as in
    // new_per_day.
    json per_day = json::array();
    for (const auto& value : summary.new_per_day)
        per_day.push_back(optional_json(value));
    // Stays null when the summary has no star counts, which a reader can tell apart from a list of
    // zeros.
    json stars = nullptr;
    if (summary.stars) {
        stars = json::array();
        for (auto count : *summary.stars)
            stars.push_back(count);
    }
    return json{{"total", summary.total},
                {"countries", std::move(countries)},
                {"newPerDay", std::move(per_day)},
                {"from", summary.from},
                {"stars", std::move(stars)}};
}

json rating_days_json(std::span<const db::RatingDay> days) {
    json list = json::array();
    for (const auto& day : days)
        list.push_back(
            json{{"day", day.day}, {"average", number_json(day.average)}, {"count", day.count}});
    return list;
}

}  // namespace velmora::api
