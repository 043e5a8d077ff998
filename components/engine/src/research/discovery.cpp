/*
 * Builds a ranked list of keyword ideas for one product in one country. discover_keywords gathers
 * texts from stored search results, the pool service, rivals' stored pages and stored suggestions,
 * and feeds them through add_candidate, which merges them under their normalised text. It then
 * queues jobs for tracked keywords without fresh suggestions, fills the rows with stored results
 * and popularity, sorts them with discover_row_before and cuts the list. A failed read of a
 * database source ends the call with an error, while a failed pool request merely adds no ideas.
 */
#include "velmora/engine/research/discovery.hpp"

#include <algorithm>
#include <unordered_map>

#include "velmora/core/pages/keyword_lists.hpp"
#include "velmora/core/text/text.hpp"
#include "velmora/db/keywords/keyword_detail.hpp"
#include "velmora/db/keywords/tracked.hpp"
#include "velmora/db/library/library.hpp"
#include "velmora/db/library/page_snapshots.hpp"
#include "velmora/db/results/result_readers.hpp"
#include "velmora/db/results/suggestions.hpp"
#include "velmora/engine/checks/jobs.hpp"
#include "velmora/engine/checks/queue_jobs.hpp"
#include "velmora/engine/host/api_error.hpp"
#include "velmora/engine/host/engine.hpp"

namespace velmora::engine {
namespace {

// The priority of the suggestion reads discovery queues.
constexpr std::int64_t kHintsPriority = 1;

// An unknown popularity counts as 0, so it ties with a known 0 and the next criterion decides.
std::int64_t popularity_value(const db::Popularity& popularity) {
    return popularity.state == db::Popularity::Kind::known ? popularity.value : 0;
}

}  // namespace

// Texts that normalise to nothing, run past kMaxCandidateChars or are already tracked are dropped.
// The first spelling seen becomes the row's text; later ones that normalise alike add just their
// reason, and a reason already present is not added again, since the sort uses the size of why.
void add_candidate(DiscoverCandidates& candidates, const std::unordered_set<std::string>& tracked,
                   std::size_t places, std::string_view text, std::string_view reason) {
    auto norm = core::normalize_text(text);
    if (norm.empty() || core::scalar_count(norm) > kMaxCandidateChars || tracked.contains(norm))
        return;
    auto found = candidates.find(norm);
    if (found == candidates.end()) {
        DiscoverRow row;
        row.text = std::string(core::trim_white_space(text));
        row.places.assign(places, std::nullopt);
        found = candidates.emplace(std::move(norm), std::move(row)).first;
    }
    auto& why = found->second.why;
    if (std::find(why.begin(), why.end(), reason) == why.end())
        why.emplace_back(reason);
}

// Higher popularity comes first, then more reasons, then lower difficulty. At equal popularity, a
// row with two reasons goes before a row with one, whatever their difficulties. The final text
// comparison keeps the order of otherwise equal rows independent of the order the candidates
// arrive in.
bool discover_row_before(const DiscoverRow& a, const DiscoverRow& b) {
    const auto pa = popularity_value(a.popularity);
    const auto pb = popularity_value(b.popularity);
    if (pa != pb)
        return pa > pb;
    if (a.why.size() != b.why.size())
        return a.why.size() > b.why.size();
    const auto da = a.difficulty.value_or(kNoDifficulty);
    const auto db = b.difficulty.value_or(kNoDifficulty);
    if (da != db)
        return da < db;
    return a.text < b.text;
}

ApiResult<Discovery> discover_keywords(const std::shared_ptr<Engine>& engine_ptr,
                                       std::int64_t product_id, core::CountryCode country,
                                       core::Platform platform, std::stop_token stop,
                                       std::chrono::milliseconds pool_limit) {
    Engine& engine = *engine_ptr;
    auto& db = *engine.db;
    auto product = TRY(from_db(db::get_product(db, product_id)));

    Discovery out;
    const bool own_app = product.ios.has_value();
    if (own_app)
        out.apps.push_back(*product.ios);
    for (const auto& rival : product.rivals)
        if (rival.ios)
            out.apps.push_back(*rival.ios);
    // The store ids whose places the stored answers give; a key that is not a number has none.
    // The first place is the own app's only when its key is a number.
    std::vector<std::uint64_t> numbers;
    for (const auto& app : out.apps)
        if (auto number = db::numeric_app_key(app.key))
            numbers.push_back(*number);
    const bool own_place = own_app && db::numeric_app_key(out.apps.front().key).has_value();
    const std::size_t places = numbers.size();

    const auto tracked = TRY(from_db(db::tracked_norms(db, product_id, country)));

    std::vector<std::string> pool_keys;
    for (std::size_t i = 0; i < out.apps.size() && i < kPoolApps; ++i)
        pool_keys.push_back(out.apps[i].key);
    std::vector<PoolKeywords> pool;
    if (!pool_keys.empty())
        pool = fetch_pool_keywords_of(engine_ptr, pool_keys, country.text(), stop, pool_limit);

    const auto latest = TRY(from_db(db::latest_results_in(db, country, platform, numbers)));

    DiscoverCandidates candidates;
    auto add = [&](std::string_view text, std::string_view why) {
        add_candidate(candidates, tracked, places, text, why);
    };
    for (const auto& answer : latest) {
        // If the own key is not a number and two rivals have numeric keys, there are two places,
        // both rivals', so the scan must start at 0.
        const std::size_t first_rival = own_place ? 1 : 0;
        if (own_place && answer.places.front())
            add(answer.text, reason::yours);
        if (std::any_of(answer.places.begin() + static_cast<std::ptrdiff_t>(first_rival),
                        answer.places.end(), [](const auto& place) { return place.has_value(); }))
            add(answer.text, reason::rivals);
    }
    for (const auto& result : pool) {
        // A slot is an index into pool_keys, which follows out.apps, so slot 0 is the own app if
        // there is one. Unlike the places, this also holds for keys that are not numbers.
        const auto why = own_app && result.slot == 0 ? reason::yours : reason::rivals;
        for (const auto& keyword : result.keywords)
            add(keyword.keyword, why);
    }
    for (const auto& rival : product.rivals) {
        if (!rival.ios)
            continue;
        auto page = TRY(from_db(db::read_page(db, rival.ios->id, country)));
        if (!page)
            continue;
        for (const auto& text :
             core::starter_keywords(page->info.name, page->info.subtitle.value_or("")))
            add(text, reason::text);
    }
    if (!tracked.empty()) {
        const auto lists = TRY(from_db(db::recent_suggestions(db, country)));
        for (const auto& [start, list] : lists) {
            // recent_suggestions is asked by country alone, so lists whose start this product does
            // not track are passed over here.
            if (!tracked.contains(core::normalize_text(start)))
                continue;
            for (const auto& text : list)
                add(text, reason::store);
        }
    }

    // In byte order, so that the jobs are queued in the same order from call to call.
    std::vector<std::string> starts(tracked.begin(), tracked.end());
    std::sort(starts.begin(), starts.end());
    std::vector<db::NewJob> jobs;
    for (const auto& text : starts) {
        auto fresh = TRY(from_db(db::fresh_suggestions(db, country, text, kSuggestionFreshSecs)));
        if (!fresh)
            jobs.push_back(hints_job(text, country.text(), kHintsPriority));
    }
    TRY(queue_jobs(engine, jobs, db::RunChoice::none));
    // The queued reads are not waited for; the flag tells the caller that this list was built
    // without them.
    out.reading = !jobs.empty();

    // A later answer under the same normalised text replaces an earlier one.
    std::unordered_map<std::string, const db::LatestResult*> by_text;
    by_text.reserve(latest.size());
    for (const auto& answer : latest)
        by_text[core::normalize_text(answer.text)] = &answer;

    out.rows.reserve(candidates.size());
    for (auto& [norm, row] : candidates) {
        if (auto found = by_text.find(norm); found != by_text.end()) {
            const auto& answer = *found->second;
            row.query_id = answer.query;
            row.difficulty = answer.difficulty;
            // Once an answer exists, an app without a place gets 0, while rows without an answer
            // keep empty places. For three apps, places 4, none, 12 become 4, 0, 12. The loop
            // relies on the answer holding at least as many places as there are numbers.
            for (std::size_t i = 0; i < places; ++i)
                row.places[i] = answer.places[i].value_or(0);
        }
        // A failed popularity read does not end the call; the row is marked as waiting.
        auto popularity = db::keyword_popularity(db, country, row.text);
        row.popularity = popularity ? *popularity : db::Popularity::waiting();
        out.rows.push_back(std::move(row));
    }
    std::sort(out.rows.begin(), out.rows.end(), discover_row_before);
    if (out.rows.size() > kMaxDiscoverRows)
        out.rows.resize(kMaxDiscoverRows);
    return out;
}

}  // namespace velmora::engine
