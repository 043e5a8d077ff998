/*
 * Holds the JSON shapes that the other records share: apps, ranks, popularity, difficulty and
 * suggestions. Several exist twice, once as a function that returns a json value and once as a
 * write_ function that sends the same members to a JsonWriter. The json object sorts its keys by
 * itself, while the write_ functions rely on their calls standing in alphabetical order. Where a
 * member depends on a state, both versions have to test for the same states.
 */
#include "velmora/api/records/records.hpp"

#include <cmath>

namespace velmora::api {

using nlohmann::json;

// The text is copied into a std::string, so the JSON value owns it.
json store_json(core::Store store) {
    return std::string(core::store_text(store));
}
json platform_json(core::Platform platform) {
    return std::string(core::platform_text(platform));
}

// JSON has no way to write infinity or NaN, so these become null here, in the tree itself, and not
// only when it is written out.
json number_json(double value) {
    return std::isfinite(value) ? json(value) : json(nullptr);
}
// An empty value and one that is not finite both end as null, so a reader cannot tell them apart.
json number_json(const std::optional<double>& value) {
    return value ? number_json(*value) : json(nullptr);
}

json store_app_json(const db::StoreApp& app) {
    return json{{"id", app.id},
                {"store", store_json(app.store)},
                {"key", app.key},
                {"name", app.name},
                {"developer", app.developer},
                {"icon", optional_json(app.icon)},
                {"category", optional_json(app.category)}};
}

// An app without categories gives [], never null.
json categories_json(std::span<const core::Category> categories) {
    json list = json::array();
    for (const auto& category : categories)
        list.push_back(json{{"id", category.id}, {"name", category.name}});
    return list;
}

// Every key is present whatever the store told, so a reader tests for null and not for a missing
// key. Lists such as tags and screenshots are written as they are.
json app_info_json(const core::AppInfo& info) {
    // Stays null unless the app has stars, which keeps missing stars apart from stars that are all
    // zero.
    json stars = nullptr;
    if (info.stars)
        stars = json(*info.stars);
    return json{{"store", store_json(info.store)},
                {"key", info.key},
                {"name", info.name},
                {"subtitle", optional_json(info.subtitle)},
                {"developer", info.developer},
                {"developerId", optional_json(info.developer_id)},
                {"icon", optional_json(info.icon)},
                {"url", optional_json(info.url)},
                {"price", optional_json(info.price)},
                {"rating", number_json(info.rating)},
                {"ratings", optional_json(info.ratings)},
                {"stars", stars},
                {"categories", categories_json(info.categories)},
                {"tags", info.tags},
                {"version", optional_json(info.version)},
                {"updated", optional_json(info.updated)},
                {"released", optional_json(info.released)},
                {"description", optional_json(info.description)},
                {"whatsNew", optional_json(info.whats_new)},
                {"screenshots", info.screenshots},
                {"ipadScreenshots", info.ipad_screenshots},
                {"languages", info.languages},
                {"sizeBytes", optional_json(info.size_bytes)},
                {"installs", optional_json(info.installs)},
                {"bundleId", optional_json(info.bundle_id)},
                {"minOs", optional_json(info.min_os)},
                {"age", optional_json(info.age)},
                {"iap", optional_json(info.iap)}};
}

// The value is added only for the known state. In any other state the key is left out, so that a
// leftover number is not taken for a real one.
json popularity_json(const db::Popularity& popularity) {
    json out{{"state", db::popularity_name(popularity.state)}};
    if (popularity.state == db::Popularity::Kind::known)
        out["value"] = popularity.value;
    return out;
}

// No difficulty gives null in place of the whole object, not an object with null parts.
json difficulty_json(const std::optional<db::Difficulty>& difficulty) {
    if (!difficulty)
        return nullptr;
    return json{{"value", difficulty->value},
                {"fromRatings", number_json(difficulty->from_ratings)},
                {"fromNames", number_json(difficulty->from_names)}};
}

// Here fromName, in the singular, belongs to one app, while difficulty_json gives fromNames for
// the keyword as a whole.
json top_apps_json(std::span<const db::TopApp> top) {
    json list = json::array();
    for (const auto& entry : top)
        list.push_back(json{{"app", store_app_json(entry.app)},
                            {"rank", entry.rank},
                            {"rating", number_json(entry.rating)},
                            {"ratings", optional_json(entry.ratings)},
                            {"inName", entry.in_name},
                            {"fromRatings", number_json(entry.from_ratings)},
                            {"fromName", number_json(entry.from_name)}});
    return list;
}

// The state decides which keys follow it. A rank of 4 among 200 gives rank 4 and total 200, a
// keyword not in the results gives the total alone, and one never checked gives only its state.
json rank_state_json(const db::RankState& rank) {
    json out{{"state", db::rank_state_name(rank.state)}};
    // With no default case, a compiler that warns about unhandled enum values can point here when
    // a kind is added. write_rank_state uses plain comparisons and gets no such warning.
    switch (rank.state) {
        case db::RankState::Kind::ranked:
            out["rank"] = rank.rank;
            out["total"] = rank.total;
            break;
        case db::RankState::Kind::not_in_results:
            out["total"] = rank.total;
            break;
        case db::RankState::Kind::failed:
            out["last"] = optional_json(rank.last);
            break;
        case db::RankState::Kind::never_checked:
            break;
    }
    return out;
}

// The difficulty goes through optional_json here, while query_info_json gives the fuller object of
// difficulty_json.
json country_ranks_json(std::span<const db::KeywordCountry> countries) {
    json list = json::array();
    for (const auto& country : countries)
        list.push_back(json{{"country", country.country},
                            {"rank", rank_state_json(country.rank)},
                            {"popularity", popularity_json(country.popularity)},
                            {"difficulty", optional_json(country.difficulty)}});
    return list;
}

// A missing note becomes an empty string and not null, unlike the other optional members, so a
// reader cannot tell it from a note left blank.
json query_info_json(const db::QueryInfo& info) {
    return json{{"queryId", info.query_id},
                {"text", info.text},
                {"country", info.country},
                {"platform", platform_json(info.platform)},
                {"checkedAt", optional_json(info.checked_at)},
                {"source", optional_json(info.source)},
                {"total", optional_json(info.total)},
                {"difficulty", difficulty_json(info.difficulty)},
                {"popularity", popularity_json(info.popularity)},
                {"top", top_apps_json(info.top)},
                {"countries", country_ranks_json(info.countries)},
                {"note", info.note.value_or("")},
                {"trackedId", optional_json(info.tracked_id)}};
}

// The pair holds the reach row first and the earlier place second, which goes out as before.
// Without a pair the whole suggestion is null.
json suggestion_json(
    const std::optional<std::pair<db::ReachRow, std::optional<std::int64_t>>>& reach) {
    if (!reach)
        return nullptr;
    return json{{"letters", optional_json(reach->first.letters)},
                {"place", optional_json(reach->first.place)},
                {"before", optional_json(reach->second)},
                {"day", reach->first.day}};
}

// The counterpart of store_app_json. Its keys stand in sorted order, icon before id because c
// comes before d.
void write_store_app(JsonWriter& out, const db::StoreApp& app) {
    out.begin_object();
    out.key("category").text(app.category);
    out.key("developer").text(app.developer);
    out.key("icon").text(app.icon);
    out.key("id").integer(app.id);
    out.key("key").text(app.key);
    out.key("name").text(app.name);
    out.key("store").text(core::store_text(app.store));
    out.end_object();
}

// Tests for the same state as popularity_json, and the value can follow the state because that is
// also their sorted order.
void write_popularity(JsonWriter& out, const db::Popularity& popularity) {
    out.begin_object();
    out.key("state").text(db::popularity_name(popularity.state));
    if (popularity.state == db::Popularity::Kind::known)
        out.key("value").integer(popularity.value);
    out.end_object();
}

// A caller has already written the key, so a missing difficulty must still write null. Returning
// the void call does that and leaves in one statement.
void write_difficulty(JsonWriter& out, const std::optional<db::Difficulty>& difficulty) {
    if (!difficulty)
        return out.null();
    out.begin_object();
    out.key("fromNames").number(difficulty->from_names);
    out.key("fromRatings").number(difficulty->from_ratings);
    out.key("value").integer(difficulty->value);
    out.end_object();
}

// The counterpart of rank_state_json, with the switch spread over separate tests because the
// sorted order puts last and rank before state, and total after it.
void write_rank_state(JsonWriter& out, const db::RankState& rank) {
    out.begin_object();
    // A failed check keeps the key even without an earlier rank, and then gives null. The other
    // states leave it out.
    if (rank.state == db::RankState::Kind::failed) {
        out.key("last");
        rank.last ? out.integer(*rank.last) : out.null();
    }
    if (rank.state == db::RankState::Kind::ranked)
        out.key("rank").integer(rank.rank);
    out.key("state").text(db::rank_state_name(rank.state));
    // The total belongs to both states that come from a finished check, whether or not the app was
    // found.
    if (rank.state == db::RankState::Kind::ranked ||
        rank.state == db::RankState::Kind::not_in_results)
        out.key("total").integer(rank.total);
    out.end_object();
}

}  // namespace velmora::api
