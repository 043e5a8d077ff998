/*
 * Builds the queue entries for each kind of check. A job carries a kind, a key made from the kind
 * and what it checks, the store source it uses, a JSON payload and a priority. The field names in
 * the payload are a contract with the functions that run the jobs, which read them back by name.
 * Nothing is queued here; the caller gets a plain value.
 */
#include "velmora/engine/checks/jobs.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

namespace velmora::engine {

namespace {

db::NewJob make(std::string_view kind, std::string key, stores::JobSource source,
                nlohmann::json payload, std::int64_t priority) {
    db::NewJob job;
    job.kind = std::string(kind);
    job.key = std::move(key);
    job.source = source;
    job.payload = std::move(payload);
    job.priority = priority;
    return job;
}

// For jobs about one app in one country. The kind starts the key, so a page job and a reviews job
// for the same app stay apart: "page:123:de" and "reviews:123:de". The braces become a JSON object
// because each inner pair starts with a string.
db::NewJob keyed_app(std::string_view kind, stores::JobSource source, std::string_view app_key,
                     std::string_view country, std::int64_t priority) {
    return make(kind, fmt::format("{}:{}:{}", kind, app_key, country), source,
                {{"key", std::string(app_key)}, {"country", std::string(country)}}, priority);
}

}  // namespace

std::string_view source_name(stores::JobSource source) {
    return stores::job_source_name(source);
}

// Has to agree with the source each builder below sets, so a new kind needs a change in both
// places. Search, lookup and developer jobs fall through to the last line, as does any unknown
// kind.
stores::JobSource source_of_kind(std::string_view kind) {
    using S = stores::JobSource;
    if (kind == "page")
        return S::apple_page;
    if (kind == "chart" || kind == "reviews")
        return S::apple_feeds;
    if (kind == "hints" || kind == "reach")
        return S::apple_hints;
    if (kind == "play")
        return S::play;
    if (kind == "playsearch")
        return S::play_search;
    return S::apple_search;
}

// The query is named by query_id and not in the payload, which stays an empty object.
db::NewJob search_job(std::int64_t query_id, std::int64_t priority) {
    auto job = make("search", fmt::format("search:{}", query_id), stores::JobSource::apple_search,
                    nlohmann::json::object(), priority);
    job.query_id = query_id;
    return job;
}

db::NewJob playsearch_job(std::int64_t query_id, std::int64_t priority) {
    auto job = make("playsearch", fmt::format("playsearch:{}", query_id),
                    stores::JobSource::play_search, nlohmann::json::object(), priority);
    job.query_id = query_id;
    return job;
}

// The country comes before the word here, while hints_job puts its start text first; the two
// orders are part of the keys.
db::NewJob reach_job(std::string_view country, std::string_view word, std::int64_t priority) {
    return make("reach", fmt::format("reach:{}:{}", country, word), stores::JobSource::apple_hints,
                {{"word", std::string(word)}, {"country", std::string(country)}}, priority);
}

db::NewJob hints_job(std::string_view start, std::string_view country, std::int64_t priority) {
    return make("hints", fmt::format("hints:{}:{}", start, country), stores::JobSource::apple_hints,
                {{"start", std::string(start)}, {"country", std::string(country)}}, priority);
}

db::NewJob page_job(std::string_view app_key, std::string_view country, std::int64_t priority) {
    return keyed_app("page", stores::JobSource::apple_page, app_key, country, priority);
}

db::NewJob play_job(std::string_view package, std::string_view country, std::int64_t priority) {
    return keyed_app("play", stores::JobSource::play, package, country, priority);
}

db::NewJob reviews_job(std::string_view app_key, std::string_view country, std::int64_t priority) {
    return keyed_app("reviews", stores::JobSource::apple_feeds, app_key, country, priority);
}

// The job's own kind is "chart", while "kind" in the payload is the chart's name, which
// run_chart_job parses again. That function also calls this one to get the key, so the key must
// depend only on chart, category and country. An empty category leaves two colons in a row.
db::NewJob chart_job(core::ChartKind chart, std::string_view category, std::string_view country,
                     std::int64_t priority) {
    const auto kind = core::chart_kind_name(chart);
    return make("chart", fmt::format("chart:{}:{}:{}", kind, category, country),
                stores::JobSource::apple_feeds,
                {{"kind", std::string(kind)},
                 {"category", std::string(category)},
                 {"country", std::string(country)}},
                priority);
}

db::NewJob lookup_jobs(std::span<const std::string> keys, std::string_view country,
                       std::int64_t priority) {
    // Made as an array from the start, so that no keys give [] and not null.
    nlohmann::json list = nlohmann::json::array();
    for (const auto& key : keys)
        list.push_back(key);
    // The key holds only the country and the first app, so batches for one country that begin with
    // the same app get the same key whatever follows. The view points into keys and is used only
    // during this call.
    std::string_view first = keys.empty() ? std::string_view{} : std::string_view(keys.front());
    return make("lookup", fmt::format("lookup:{}:{}", country, first),
                stores::JobSource::apple_search,
                {{"keys", std::move(list)}, {"country", std::string(country)}}, priority);
}

// The country goes into the payload but not into the key: one developer has one key for all
// countries. The priority is fixed at 3.
db::NewJob developer_job(std::string_view developer_id, std::string_view country) {
    return make("developer", fmt::format("developer:{}", developer_id),
                stores::JobSource::apple_search,
                {{"id", std::string(developer_id)}, {"country", std::string(country)}}, 3);
}

}  // namespace velmora::engine
