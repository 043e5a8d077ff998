/*
 * Builds the views of suggestion lists from what the database already holds: for a product's
 * tracked keywords, for asked pairs of start and country, and for app names. Nothing here waits
 * for the store; a list that is missing or old can become a job, gathered during the loop and
 * queued after it, while the answer shows what is stored at that moment. Starts are compared in
 * normalized form, but suggestions are returned in their stored spelling with the outer blanks
 * cut. The JSON functions turn unset values into null.
 */
#include "velmora/engine/research/suggestion_views.hpp"

#include <set>

#include "velmora/core/stores/country_code.hpp"
#include "velmora/core/text/text.hpp"
#include "velmora/db/foundation/country_text.hpp"
#include "velmora/db/foundation/days.hpp"
#include "velmora/db/keywords/tracked.hpp"
#include "velmora/db/library/library.hpp"
#include "velmora/db/results/reach.hpp"
#include "velmora/db/results/suggestions.hpp"
#include "velmora/engine/checks/jobs.hpp"
#include "velmora/engine/checks/plan.hpp"
#include "velmora/engine/checks/queue_jobs.hpp"
#include "velmora/engine/host/api_error.hpp"
#include "velmora/engine/host/engine.hpp"

namespace velmora::engine {
namespace {

// Cuts blanks from both ends and leaves inner ones. For " a b " the first kept index is 1 and the
// last is 3, so three characters, "a b", are copied. Text of nothing but blanks gives an empty
// string, which also keeps npos out of the length arithmetic.
std::string trimmed(std::string_view text) {
    constexpr std::string_view blank = " \t\r\n\f\v";
    const auto first = text.find_first_not_of(blank);
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(blank);
    return std::string(text.substr(first, last - first + 1));
}

template <class T>
nlohmann::ordered_json or_null(const std::optional<T>& v) {
    return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

}  // namespace

ApiResult<std::vector<std::string>> tail_starts(Engine& engine, std::int64_t product,
                                                const std::string& country) {
    const auto code = core::CountryCode::from(country);
    if (!code) {
        // No country of the table: the product is still looked up, and tracks nothing there.
        TRY(from_db(db::get_product(*engine.db, product)));
        return std::vector<std::string>{};
    }
    auto table = TRY(from_db(db::keyword_table(*engine.db, product, code, core::Platform::iphone)));
    std::vector<std::string> starts;
    std::set<std::string> taken;
    // The set only answers whether a form was seen; the vector keeps the order of the table. Rows
    // whose texts normalize to the same form give one start, at the place of the first.
    for (const auto& row : table.rows) {
        auto norm = core::normalize_text(row.text);
        if (norm.empty() || !taken.insert(norm).second)
            continue;
        starts.push_back(std::move(norm));
    }
    return starts;
}

ApiResult<std::vector<TailSuggestion>> long_tail_suggestions(
    Engine& engine, std::int64_t product, const std::string& country,
    const std::optional<std::string>& text) {
    const auto code = TRY(from_db(db::country_of(country)));
    const auto tracked = TRY(from_db(db::tracked_norms(*engine.db, product, code)));
    std::vector<std::string> starts;
    if (text)
        starts.push_back(core::normalize_text(*text));
    else
        starts = TRY(tail_starts(engine, product, country));

    std::vector<db::NewJob> jobs;
    std::vector<TailSuggestion> out;
    for (const auto& start : starts) {
        auto cached = TRY(from_db(db::stored_suggestions(*engine.db, code, start)));
        TailSuggestion row{start, std::nullopt, {}};
        // A missing list is queued only when the caller asked for one text. For the whole keyword
        // table the row comes back without a time and without searches, so opening that view
        // doesn't start a job per keyword.
        if (!cached) {
            if (text)
                jobs.push_back(hints_job(start, country, 1));
        } else {
            row.at = cached->first;
            const auto& list = cached->second;
            for (std::size_t i = 0; i < list.size(); ++i) {
                const auto norm = core::normalize_text(list[i]);
                // The start itself is left out, but places still count positions in the stored
                // list. For the start "run" and the list "run", "run app", "running", the two rows
                // have places 2 and 3.
                if (norm == start)
                    continue;
                row.searches.push_back(
                    {trimmed(list[i]), static_cast<std::int64_t>(i + 1), tracked.contains(norm)});
            }
        }
        out.push_back(std::move(row));
    }
    // Queued after the loop, so a database error on a later start returns before any job is added.
    TRY(queue_jobs(engine, jobs, db::RunChoice::none));
    return out;
}

// Crosses starts with countries, running through the countries of one start before moving to the
// next. The cap therefore cuts from the last starts: if it were 5, two starts and three countries
// would give three pairs for the first start and two for the second.
std::vector<std::pair<std::string, std::string>> list_pairs(
    const std::vector<std::string>& starts, const std::vector<std::string>& countries) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& start : starts) {
        for (const auto& country : countries) {
            if (pairs.size() == kMaxListPairs)
                return pairs;
            pairs.emplace_back(start, country);
        }
    }
    return pairs;
}

ApiResult<std::vector<SuggestListRow>> suggestion_lists(
    Engine& engine, const std::vector<std::pair<std::string, std::string>>& pairs) {
    const std::int64_t now = db::now_secs(engine.db->clock());
    std::vector<db::NewJob> jobs;
    std::vector<SuggestListRow> out;
    // The cap is on input positions, so a pair skipped for its empty start still uses up one of
    // them.
    for (std::size_t i = 0; i < pairs.size() && i < kMaxListPairs; ++i) {
        const auto& [raw, country] = pairs[i];
        auto start = core::normalize_text(raw);
        if (start.empty())
            continue;
        const auto code = TRY(from_db(db::country_of(country)));
        auto cached = TRY(from_db(db::stored_suggestions(*engine.db, code, start)));
        // An old list is queued for renewal and still returned below, so the caller has something
        // to show meanwhile. The comparison is strict: a list exactly kListDay old isn't queued,
        // one second older is.
        if (!cached || cached->first < now - kListDay)
            jobs.push_back(hints_job(start, country, 1));
        // start is moved here, so the lookup and the job that need it have to come first. The list
        // stays unset if none is stored, which is different from a stored list that is empty.
        SuggestListRow row{std::move(start), country, std::nullopt, std::nullopt};
        if (cached) {
            row.at = cached->first;
            row.list = std::move(cached->second);
        }
        out.push_back(std::move(row));
    }
    TRY(queue_jobs(engine, jobs, db::RunChoice::none));
    return out;
}

ApiResult<std::vector<BrandSuggestion>> brand_suggestions(Engine& engine, std::int64_t product,
                                                          const std::string& country) {
    const auto code = TRY(from_db(db::country_of(country)));
    const auto names = TRY(product_app_names(engine, product));
    std::vector<BrandSuggestion> out;
    for (const auto& n : names) {
        BrandSuggestion row;
        row.name = n.name;
        row.own = n.own;
        row.rival_id = n.rival;
        // The name is used as the key as it stands, and no job is queued for a missing list; such
        // a row has no time and an empty `after`.
        auto cached = TRY(from_db(db::stored_suggestions(*engine.db, code, n.name)));
        if (cached) {
            row.at = cached->first;
            for (const auto& item : cached->second) {
                // Only the suggestion is normalized here, so dropping the echo of the name relies
                // on n.name already being in normalized form.
                if (core::normalize_text(item) != n.name)
                    row.after.push_back(trimmed(item));
            }
        }
        // Reach is looked up apart from the list, so a row can have `suggested` without `after`,
        // or the reverse. The newest reading gives letters, place and day; the older one gives
        // only `before`.
        auto reach = TRY(from_db(db::last_two_reach(*engine.db, code, n.name)));
        if (reach) {
            const auto& [newest, before] = *reach;
            row.suggested = db::Suggestion{newest.letters, newest.place, before, newest.day};
        }
        out.push_back(std::move(row));
    }
    return out;
}

nlohmann::ordered_json tail_suggestions_json(const std::vector<TailSuggestion>& rows) {
    auto out = nlohmann::ordered_json::array();
    for (const auto& r : rows) {
        auto searches = nlohmann::ordered_json::array();
        for (const auto& e : r.searches)
            searches.push_back({{"text", e.text}, {"place", e.place}, {"tracked", e.tracked}});
        // A null `at` means no list was stored. A set `at` with empty searches means the stored
        // list held nothing besides the keyword itself.
        out.push_back({{"keyword", r.keyword}, {"at", or_null(r.at)}, {"searches", searches}});
    }
    return out;
}

nlohmann::ordered_json suggest_list_rows_json(const std::vector<SuggestListRow>& rows) {
    auto out = nlohmann::ordered_json::array();
    for (const auto& r : rows) {
        out.push_back({{"start", r.start},
                       {"country", r.country},
                       {"at", or_null(r.at)},
                       {"list", or_null(r.list)}});
    }
    return out;
}

nlohmann::ordered_json brand_suggestions_json(const std::vector<BrandSuggestion>& rows) {
    auto out = nlohmann::ordered_json::array();
    for (const auto& r : rows) {
        // Two levels of null: the whole object when there is no reach reading, and single fields
        // inside it when the reading lacks them.
        nlohmann::ordered_json suggested = nullptr;
        if (r.suggested) {
            suggested = {{"letters", or_null(r.suggested->letters)},
                         {"place", or_null(r.suggested->place)},
                         {"before", or_null(r.suggested->before)},
                         {"day", r.suggested->day}};
        }
        out.push_back({{"name", r.name},
                       {"own", r.own},
                       {"rivalId", or_null(r.rival_id)},
                       {"suggested", suggested},
                       {"after", r.after},
                       {"at", or_null(r.at)}});
    }
    return out;
}

}  // namespace velmora::engine
