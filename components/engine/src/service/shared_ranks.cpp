/*
 * Fetches search answers that others have shared in the service's pool and holds them in memory
 * until a check takes them. lookup_shared_ranks asks the pool about queries not yet checked today,
 * reads the leading apps of the answers from the store, and files each complete answer in
 * engine.shared_answers under normalized keyword, country and platform. take_shared_answer later
 * removes one by the same key. The map is shared between the two sides, so both touch it only
 * under shared_answers_mutex.
 */
#include "velmora/engine/service/shared_ranks.hpp"

#include <map>
#include <set>

#include "velmora/core/text/text.hpp"
#include "velmora/core/time/rfc3339.hpp"
#include "velmora/db/foundation/days.hpp"
#include "velmora/db/keywords/queries.hpp"
#include "velmora/db/keywords/tracked.hpp"
#include "velmora/engine/host/engine.hpp"
#include "velmora/engine/service/service_call.hpp"
#include "velmora/engine/service/service_log.hpp"
#include "velmora/engine/service/shared_results.hpp"
#include "velmora/stores/read/source.hpp"

namespace velmora::engine {

using nlohmann::json;

namespace {

// Sends the open queries in chunks of kLookupChunk and joins the answers. The first database or
// service error ends the call, and answers from earlier chunks are dropped with it. With no open
// query no request is made.
ApiResult<std::vector<json>> ask_pool(Engine& engine) {
    auto queries = TRY(from_db(db::queries_to_check(*engine.db)));
    const std::int64_t today = db::day_of(engine.clock->now_secs());
    json items = json::array();
    for (const auto& query : queries) {
        // Compares day numbers, not elapsed time: a query checked one minute before the day
        // changed is asked about again one minute later. A check time that lies on a later day
        // also counts as done.
        if (query.checked_at && db::day_of(*query.checked_at) >= today) {
            continue;
        }
        auto place = TRY(from_db(db::query_by_id(*engine.db, query.query_id)));
        items.push_back({{"country", place.country},
                         {"keyword", place.text},
                         {"platform", core::platform_text(place.platform)}});
    }
    std::vector<json> results;
    for (std::size_t start = 0; start < items.size(); start += kLookupChunk) {
        json chunk = json::array();
        for (std::size_t i = start; i < items.size() && i < start + kLookupChunk; ++i) {
            chunk.push_back(items[i]);
        }
        auto answer = call_service(engine, "POST", "/v1/pool/lookup", json{{"items", chunk}});
        if (!answer) {
            return std::unexpected(answer.error());
        }
        // A reply without a "results" array adds nothing and is not an error.
        if (answer->is_object()) {
            if (const auto it = answer->find("results"); it != answer->end() && it->is_array()) {
                for (auto& result : *it) {
                    results.push_back(std::move(result));
                }
            }
        }
    }
    return results;
}

// Returns a pointer into the JSON value itself, so it holds only while that value lives unchanged.
// Null stands for a non-object, a missing key or a value that is not a string.
const std::string* text_field(const json& result, const char* key) {
    if (!result.is_object()) {
        return nullptr;
    }
    const auto it = result.find(key);
    return it != result.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

using Records = std::map<std::pair<std::string, std::string>, core::AppInfo>;

// Reads the leading apps of all answers from the store, each app once per country even when many
// answers name it. The map is keyed by country and app key, since the same app can have a
// different record in another country. One failed store request fails the whole read.
ApiResult<Records> read_records(Engine& engine, const std::vector<json>& results) {
    std::map<std::string, std::vector<std::string>> keys;  // ascending country order
    std::map<std::string, std::set<std::string>> seen;
    for (const auto& result : results) {
        const std::string* country = text_field(result, "country");
        const std::string code = country ? *country : "us";
        for (auto& key : pool_apps_from_json(result)) {
            // The set takes a copy of the key, so the key is still intact for the move below. The
            // set finds duplicates, while the vector keeps the order of first appearance.
            if (seen[code].insert(key).second) {
                keys[code].push_back(std::move(key));
            }
        }
    }
    Records records;
    for (const auto& [country, list] : keys) {
        for (std::size_t start = 0; start < list.size(); start += kStoreLookupChunk) {
            const auto end = std::min(list.size(), start + kStoreLookupChunk);
            const std::vector<std::string> chunk(list.begin() + static_cast<std::ptrdiff_t>(start),
                                                 list.begin() + static_cast<std::ptrdiff_t>(end));
            auto apps = engine.source->lookup_apps(chunk, country, engine.stop.get_token());
            if (!apps) {
                return std::unexpected(store_error_to_api(apps.error()));
            }
            for (auto& app : *apps) {
                // Copied before the app is moved from; reading app.key inside the same call as the
                // move could find it already emptied.
                std::string key = app.key;
                records.insert_or_assign({country, std::move(key)}, std::move(app));
            }
        }
    }
    return records;
}

}  // namespace

// Any failure on the way is logged and ends the call with the answers stored earlier left as they
// were. Answers are filed only after all store records have been read.
void lookup_shared_ranks(Engine& engine) {
    if (!settings_snapshot(engine).shared_results) {
        return;
    }
    // The leading apps of every answer come from the store; an engine without one (a test shell,
    // a store client that could not be built) asks the pool for nothing it could not use.
    if (!engine.source) {
        server_log().info("pool: no store to read the shared answers' apps from");
        return;
    }
    auto results = ask_pool(engine);
    if (!results) {
        server_log().info("pool: {}", api_error_text(results.error()));
        return;
    }
    auto records = read_records(engine, *results);
    if (!records) {
        server_log().info("pool: {}", api_error_text(records.error()));
        return;
    }
    // Taken after the network calls, so that time spent on them does not make a fresh answer seem
    // to lie in the future.
    const std::int64_t now = engine.clock->now_secs();
    for (const auto& result : *results) {
        const std::string* keyword = text_field(result, "keyword");
        const std::string* country = text_field(result, "country");
        const std::string* platform = text_field(result, "platform");
        const std::string* at_text = text_field(result, "at");
        if (!keyword || !country || !platform || !at_text) {
            continue;
        }
        const auto at = core::parse_rfc3339(*at_text);
        if (!at) {
            continue;
        }
        db::SearchAnswer answer;
        for (const auto& key : pool_apps_from_json(result)) {
            // Stops at the first app without a record instead of skipping it: a skipped app would
            // move every later one up a place and give it a wrong rank.
            const auto it = records->find({*country, key});
            if (it == records->end()) {
                break;
            }
            answer.apps.push_back(it->second);
        }
        answer.ids = shared_ids(result);
        // An answer needs a record for each leading place it fills: with two ids, and at least two
        // leading places, one app is too few and the answer is dropped. An answer with no ids
        // passes with both lists empty. A time slightly ahead of the local clock is accepted, up
        // to kSharedFutureSlack.
        if (answer.apps.size() < std::min(kSharedLeadingApps, answer.ids.size()) ||
            *at > now + kSharedFutureSlack) {
            continue;
        }
        answer.source = "shared";
        answer.at = *at;
        // Must be built the same way as in take_shared_answer, or the stored answer is never
        // found. The platform is the pool's own text and has to equal what core::platform_text
        // gives.
        SharedAnswerKey key{core::normalize_text(*keyword), *country, *platform};
        // Held only for the insertion, never across a network call. A newer lookup replaces an
        // answer still waiting under the same key.
        std::lock_guard lock(engine.shared_answers_mutex);
        engine.shared_answers.insert_or_assign(std::move(key), std::move(answer));
    }
}

// Hands out a stored answer at most once, because finding it also removes it. An answer that turns
// out too old is removed as well, and the caller gets nothing.
std::optional<db::SearchAnswer> take_shared_answer(Engine& engine, std::string_view search_text,
                                                   std::string_view country,
                                                   core::Platform platform) {
    SharedAnswerKey key{core::normalize_text(search_text), std::string(country),
                        std::string(core::platform_text(platform))};
    std::optional<db::SearchAnswer> answer;
    {
        std::lock_guard lock(engine.shared_answers_mutex);
        const auto it = engine.shared_answers.find(key);
        if (it == engine.shared_answers.end()) {
            return std::nullopt;
        }
        // Moved out before the erase, which destroys the element the iterator points to.
        answer = std::move(it->second);
        engine.shared_answers.erase(it);
    }
    // An age of exactly kSharedMaxAge is already too old. The answer is a local value by now, so
    // no lock is needed.
    if (engine.clock->now_secs() - answer->at >= kSharedMaxAge) {
        return std::nullopt;
    }
    return answer;
}

}  // namespace velmora::engine
