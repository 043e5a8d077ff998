/*
 * Runs one Play search job: it gets the list of apps for a keyword and country, stores it, raises
 * alerts from the changes and announces the update. With shared results on, the service's pool is
 * asked first, and a usable list ends the job there. Otherwise, or when the pool gives nothing
 * usable, the store's search page is fetched and read on the device. Only a list read this way is
 * shared back, after it has been stored and the alerts are done.
 */
#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "checks/job_kinds.hpp"
#include "velmora/core/text/text.hpp"
#include "velmora/core/time/rfc3339.hpp"
#include "velmora/db/foundation/days.hpp"
#include "velmora/db/keywords/queries.hpp"
#include "velmora/db/results/play_lists.hpp"
#include "velmora/engine/checks/detectors.hpp"
#include "velmora/engine/checks/run_job.hpp"
#include "velmora/engine/checks/service_calls.hpp"
#include "velmora/engine/host/engine.hpp"
#include "velmora/engine/host/engine_status.hpp"
#include "velmora/stores/http/hosts.hpp"
#include "velmora/stores/play/play_route.hpp"
#include "velmora/stores/play/play_search.hpp"
#include "velmora/stores/read/reader_helpers.hpp"

namespace velmora::engine {

namespace {

struct PoolList {
    // In seconds since the epoch, like the clock value it is compared with.
    std::int64_t at = 0;
    std::vector<std::string> apps;
};

// The first list of a pool answer when it is usable and younger than a day.
std::optional<PoolList> usable_pool_list(const std::optional<nlohmann::json>& body,
                                         std::int64_t now) {
    if (!body || !body->is_object())
        return std::nullopt;
    auto results = body->find("results");
    if (results == body->end() || !results->is_array() || results->empty())
        return std::nullopt;
    const auto& first = (*results)[0];
    if (!first.is_object())
        return std::nullopt;
    auto at = first.find("at");
    auto apps = first.find("apps");
    if (at == first.end() || !at->is_string() || apps == first.end() || !apps->is_array()) {
        return std::nullopt;
    }
    auto when = core::parse_rfc3339(at->get<std::string>());
    if (!when)
        return std::nullopt;
    PoolList list;
    // A list stamped in the future counts as shared now.
    list.at = std::min(*when, now);
    // Exactly 86400 seconds old is already too old; 86399 still counts.
    if (now - list.at >= 86400)
        return std::nullopt;
    for (const auto& a : *apps) {
        // One entry that is not text rejects the whole list, so a list is never stored with gaps.
        if (!a.is_string())
            return std::nullopt;
        list.apps.push_back(a.get<std::string>());
    }
    return list;
}

}  // namespace

// The country goes into gl in upper case, while the language stays English for every country. The
// cast to unsigned char matters because toupper is undefined for negative char values.
std::string play_search_address(std::string_view keyword, std::string_view country) {
    std::string gl(country);
    std::transform(gl.begin(), gl.end(), gl.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return fmt::format("https://{}/store/search?q={}&c=apps&hl=en&gl={}",
                       stores::store_hosts.play_web, stores::encode_query(keyword),
                       stores::encode_query(gl));
}

JobResult run_play_search_job(Engine& engine, const db::Job& job) {
    const auto query = TRY(job_query(engine, job));
    // Without a query there is nothing to search, and the job ends as done.
    if (!query)
        return {};
    const std::int64_t query_id = *job.query_id;

    if (settings_snapshot(engine).shared_results) {
        // The nested braces make items an array holding one object.
        nlohmann::json body = {
            {"items",
             {{{"keyword", core::normalize_text(query->text)}, {"country", query->country}}}}};
        auto answer =
            check_service_calls().call_service(engine, "POST", "/v1/pool/play/lookup", body);
        if (answer) {
            if (auto list = usable_pool_list(*answer, engine.clock->now_secs())) {
                std::vector<core::PlaySearchEntry> hits;
                for (const auto& package : list->apps) {
                    // The pool gives package names only, so the package fills both text fields.
                    hits.push_back({std::nullopt, package, package, ""});
                }
                // Stored under the time the list was taken, not the present, so its age keeps
                // counting from then.
                auto changes = db::store_play_list(*engine.db, query_id, list->at, "shared", hits);
                if (!changes)
                    return db_failed(changes.error());
                if (auto r =
                        detect_play_alerts(engine, query_id, query->text, query->country, *changes);
                    !r) {
                    return db_failed(r.error());
                }
                emit_event(engine, {{"type", "keywords"}, {"country", query->country}});
                return {};
            }
        }
    }

    auto page = stores::send_play_search(
        *engine.store, play_search_address(query->text, query->country), engine.stop.get_token());
    // The offline error is only a starting value; each branch below replaces it.
    std::expected<std::vector<stores::PlaySearchEntry>, stores::StoreError> entries =
        std::unexpected(stores::StoreError::offline());
    if (page) {
        auto read = stores::read_play_search(*page);
        if (read) {
            entries = std::move(*read);
        } else {
            entries = std::unexpected(stores::StoreError::unreadable(read.error()));
        }
    } else {
        entries = std::unexpected(page.error());
    }
    if (!entries) {
        using K = stores::StoreErrorKind;
        const auto kind = entries.error().kind();
        // These two are kept with the query as a reason in words, and the job then ends as done
        // instead of failed.
        if (kind == K::unreadable || kind == K::proxy_down) {
            const char* reason = kind == K::unreadable
                                     ? "The store changed something. We are on it."
                                     : "Your proxy did not answer, so Play ranks are waiting.";
            if (auto r = db::store_play_failure(*engine.db, query_id, reason); !r) {
                return db_failed(r.error());
            }
            return {};
        }
        // Ends the job quietly: no list is stored and no reason is kept. The kinds that remain go
        // to store_failed.
        if (kind == K::not_allowed)
            return {};
        return store_failed(entries.error());
    }
    // Read once, so the stored list and the shared one carry the same time.
    const std::int64_t now = engine.clock->now_secs();
    const std::vector<core::PlaySearchEntry>& hits = *entries;
    std::vector<std::string> packages;
    for (const auto& e : hits)
        packages.push_back(e.package);
    auto changes = db::store_play_list(*engine.db, query_id, now, "device", hits);
    if (!changes)
        return db_failed(changes.error());
    if (auto r = detect_play_alerts(engine, query_id, query->text, query->country, *changes); !r) {
        return db_failed(r.error());
    }
    check_service_calls().share_play_results(engine, query->text, query->country, now, packages);
    emit_event(engine, {{"type", "keywords"}, {"country", query->country}});
    return {};
}

}  // namespace velmora::engine
