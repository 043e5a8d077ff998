/*
 * Works out which checks are due and queues them as one run. plan_run loads the library and
 * today's day number once, then passes one Planning and one JobMap through the steps, so a job
 * wanted by several steps or products is kept once. The steps compare stored times with the
 * intervals in the settings, while review and chart jobs for the user's own apps are added without
 * such a test. Lookup keys are collected across all products first and become jobs only at the
 * end. An error returned by a step ends the plan before anything is queued.
 */
#include "velmora/engine/checks/plan.hpp"

#include <algorithm>
#include <set>

#include "velmora/core/text/text.hpp"
#include "velmora/db/foundation/country_text.hpp"
#include "velmora/db/foundation/days.hpp"
#include "velmora/db/keywords/queries.hpp"
#include "velmora/db/keywords/tracked.hpp"
#include "velmora/db/library/developers.hpp"
#include "velmora/db/library/library.hpp"
#include "velmora/db/library/page_snapshots.hpp"
#include "velmora/db/library/short_names.hpp"
#include "velmora/db/results/play_lists.hpp"
#include "velmora/db/results/reach.hpp"
#include "velmora/engine/checks/jobs.hpp"
#include "velmora/engine/checks/plan_rules.hpp"
#include "velmora/engine/checks/queue_jobs.hpp"
#include "velmora/engine/host/engine.hpp"
#include "velmora/engine/host/engine_status.hpp"

namespace velmora::engine {

// Jobs are merged by key, and a smaller priority number wins. Adding priority 2 and then 0 under
// one key leaves a single job with priority 0, and its other fields stay those of the first job
// added.
void JobMap::add(db::NewJob job) {
    auto it = jobs_.find(job.key);
    if (it == jobs_.end()) {
        jobs_.emplace(job.key, std::move(job));
        return;
    }
    it->second.priority = std::min(it->second.priority, job.priority);
}

// Copies the jobs out, so the map stays filled and can still be read or extended afterwards.
std::vector<db::NewJob> JobMap::list() const {
    std::vector<db::NewJob> out;
    out.reserve(jobs_.size());
    for (const auto& [key, job] : jobs_)
        out.push_back(job);
    return out;
}

namespace {

// A country code of a stored product or query (see `db::country_of`).
ApiResult<core::CountryCode> stored_country(std::string_view text) {
    return from_db(db::country_of(text));
}

// Has the exact signature of the day_of pointer that due_by_days and developer_due take.
std::int64_t local_day(std::int64_t t) {
    return db::day_of(t);
}

}  // namespace

// Gives the shortened, normalised App Store names of a product and its rivals, without repeats.
// Apps without an App Store entry add nothing, so the result can be empty.
ApiResult<std::vector<AppName>> product_app_names(Engine& engine, std::int64_t product_id) {
    auto product = TRY(from_db(db::get_product(*engine.db, product_id)));
    std::vector<AppName> names;
    const auto push = [&](const std::string& app_name, bool own, std::optional<std::int64_t> r) {
        // Names are normalised before they are compared, so two that differ only until then count
        // as one. The first one pushed keeps its own flag and rival id.
        std::string name = core::normalize_text(db::short_app_name(app_name).first);
        for (const auto& n : names) {
            if (n.name == name)
                return;
        }
        names.push_back({std::move(name), own, r});
    };
    // The product's own app goes first, so a rival with the same short name cannot replace it.
    if (product.ios)
        push(product.ios->name, true, std::nullopt);
    for (const auto& rival : product.rivals) {
        if (rival.ios)
            push(rival.ios->name, false, rival.id);
    }
    return names;
}

// Needs the app's stored page for the main country, since the price and the categories come from
// it; without a page it adds no jobs and still succeeds. There is no due test here, so each plan
// that reaches it adds the charts again.
ApiResult<void> chart_jobs(Engine& engine, std::int64_t app_id, const std::string& main_country,
                           const std::vector<std::string>& countries, JobMap& jobs) {
    auto pages =
        TRY(from_db(db::read_page_info(*engine.db, app_id, TRY(stored_country(main_country)))));
    auto page = pages.find(app_id);
    if (page == pages.end())
        return {};
    const core::ChartKind kind = chart_kind_for_price(page->second.price);
    const auto categories = chart_categories(page->second, 3);
    for (std::size_t i = 0; i < categories.size(); ++i) {
        for (const auto& country : countries) {
            // The first category is charted in every country, the others in the main country only.
            // With three categories and three countries, the main country among them, that is 3 +
            // 1 + 1 = 5 pairs, each with a price chart and a grossing chart, so 10 jobs before
            // merging.
            if (i > 0 && country != main_country)
                continue;
            jobs.add(chart_job(kind, categories[i], country, 2));
            jobs.add(chart_job(core::ChartKind::grossing, categories[i], country, 2));
        }
    }
    return {};
}

namespace {

// What each step of a plan reads: the run's kind, the library and the settings in force.
struct Planning {
    Engine& engine;
    db::Db& db;
    bool manual;
    // Absent means the whole library.
    std::optional<std::int64_t> product;
    // plan_product replaces this copy for each product, so the steps that run after the products
    // see the last one read.
    Settings settings;
    // Fixed when the plan starts, while now() reads the clock at each call. A plan that runs past
    // midnight keeps judging automatic checks by the day it began on.
    std::int64_t today;
    db::Library library;

    std::int64_t now() const { return engine.clock->now_secs(); }
    // A check asked for one product: its jobs go first.
    bool product_check() const { return manual && product.has_value(); }
    // Whether `p` is left out of this plan.
    bool skips(const db::Product& p) const { return p.paused || (product && p.id != *product); }
};

ApiResult<void> plan_keyword_searches(const Planning& plan, JobMap& jobs) {
    std::set<std::int64_t> product_queries;
    // The set is filled and consulted only when the plan is for one product; otherwise every query
    // from queries_to_check is considered.
    if (plan.product)
        product_queries = TRY(from_db(db::product_query_ids(plan.db, *plan.product)));
    auto queries = TRY(from_db(db::queries_to_check(plan.db)));
    for (const auto& q : queries) {
        if (plan.product && !product_queries.contains(q.query_id))
            continue;
        const std::int64_t every =
            q.ideas_only ? plan.settings.ideas_every : plan.settings.apps_every;
        if (!due_by_days(plan.manual, plan.today, plan.now(), q.checked_at, every, local_day))
            continue;
        // A manual check of one product puts its searches at 0, ahead of the usual 1 and of 3 for
        // queries marked ideas_only.
        const std::int64_t priority = plan.product_check() ? 0 : (q.ideas_only ? 3 : 1);
        jobs.add(search_job(q.query_id, priority));
    }
    return {};
}

// Walks the products, not the query list, because a Play search is wanted only where an unpaused
// app with a Play entry follows the query.
ApiResult<void> plan_play_searches(const Planning& plan, JobMap& jobs) {
    if (plan.settings.play_ranks == "off")
        return {};
    std::set<std::int64_t> seen;
    for (const auto& p : plan.library.products) {
        if (p.paused || p.kind != "app" || !p.play || (plan.product && p.id != *plan.product))
            continue;
        auto ids = TRY(from_db(db::product_query_ids(plan.db, p.id)));
        for (auto id : ids) {
            // The id is marked before the other tests, so a query shared by several products is
            // read and judged once, even when it turns out not to be due.
            if (!seen.insert(id).second)
                continue;
            auto q = TRY(from_db(db::query_by_id(plan.db, id)));
            if (q.platform != core::Platform::iphone)
                continue;
            auto last = TRY(from_db(db::last_play_list_at(plan.db, id)));
            if (!due_by_days(plan.manual, plan.today, plan.now(), last, plan.settings.apps_every,
                             local_day)) {
                continue;
            }
            jobs.add(playsearch_job(id, plan.product_check() ? 0 : 2));
        }
    }
    return {};
}

// The reach candidates: each tracked keyword and app name per country, the due ones picked.
ApiResult<void> plan_reach(const Planning& plan, JobMap& jobs) {
    // Holds the last measured day for each country and word, or none if there is no such day. The
    // ordered map also hands the candidates on sorted by country and then word, which settles ties
    // when they are picked.
    std::map<std::pair<std::string, std::string>, std::optional<std::int64_t>> reach;
    const auto consider = [&](const std::string& country,
                              const std::string& word) -> ApiResult<void> {
        // Skips empty words and pairs already taken. A pair that was found not due is not
        // recorded, so it is looked up again if another product brings it.
        if (word.empty() || reach.contains({country, word}))
            return {};
        const auto code = TRY(stored_country(country));
        auto due = TRY(from_db(db::last_three_reach(plan.db, code, word)));
        if (!due)
            return {};
        auto last = TRY(from_db(db::last_reach_day(plan.db, code, word)));
        reach[{country, word}] = last;
        return {};
    };
    for (const auto& p : plan.library.products) {
        if (plan.skips(p))
            continue;
        auto ids = TRY(from_db(db::product_query_ids(plan.db, p.id)));
        for (auto id : ids) {
            auto q = TRY(from_db(db::query_by_id(plan.db, id)));
            TRY(consider(q.country, core::normalize_text(q.text)));
        }
    }
    // App names are candidates only for products of kind app, and each name is tried in all the
    // product's countries. Keywords above use the country of their query instead.
    for (const auto& p : plan.library.products) {
        if (plan.skips(p) || p.kind != "app")
            continue;
        auto names = product_app_names(plan.engine, p.id);
        if (!names)
            continue;  // this product gives no app-name candidates
        for (const auto& n : *names) {
            for (const auto& country : p.countries)
                TRY(consider(country, n.name));
        }
    }
    std::vector<ReachCandidate> candidates;
    candidates.reserve(reach.size());
    for (const auto& [key, day] : reach)
        candidates.push_back({key.first, key.second, day});
    for (const auto& c : pick_reach_candidates(std::move(candidates), 200)) {
        // A word with no measured day gets priority 3, ahead of a repeat measurement at 4. At most
        // 200 words go into one plan.
        jobs.add(reach_job(c.country, c.word, c.last_day ? 4 : 3));
    }
    return {};
}

// The keys to look up, by country.
using Lookups = std::map<std::string, std::set<std::string>>;

// One product's lookups, pages, reviews and charts; the settings are read again for each.
ApiResult<void> plan_product(Planning& plan, const db::Product& p, Lookups& lookups, JobMap& jobs) {
    // This local does not get in the way of the db:: calls below, since a name before :: is looked
    // up among namespaces and types, not variables.
    auto& db = plan.db;
    const bool manual = plan.manual;
    const std::int64_t today = plan.today;
    const auto now = [&] { return plan.now(); };
    plan.settings = settings_snapshot(plan.engine);
    const auto& settings = plan.settings;
    const std::string& main = p.countries.front();
    const auto main_code = TRY(stored_country(main));
    for (const auto& country : p.countries) {
        const auto code = TRY(stored_country(country));
        // Creates the country's entry even if no key follows. An empty set gives no batch in
        // plan_lookups.
        auto& keys = lookups[country];
        // Lookups go by the time a page was last checked, the page jobs below by the time it was
        // last read, so the two can fall due on different days.
        if (p.ios && due_by_days(manual, today, now(), db::page_checked_at(db, p.ios->id, code),
                                 settings.apps_every, local_day)) {
            keys.insert(p.ios->key);
        }
        for (const auto& rival : p.rivals) {
            // A rival that is also the product's own app was already judged above with the
            // interval for own apps.
            if (!rival.ios || (p.ios && rival.ios->id == p.ios->id))
                continue;
            if (due_by_days(manual, today, now(), db::page_checked_at(db, rival.ios->id, code),
                            settings.rivals_every, local_day)) {
                keys.insert(rival.ios->key);
            }
        }
    }
    if (p.ios) {
        for (const auto& country : p.countries) {
            // The main country follows the setting, the others a fixed seven days. In an automatic
            // plan, a page last read on day 100 in another country is due from day 107.
            const std::int64_t every = country == main ? settings.apps_every : 7;
            if (due_by_days(manual, today, now(),
                            db::page_read_at(db, p.ios->id, TRY(stored_country(country))), every,
                            local_day)) {
                jobs.add(page_job(p.ios->key, country, country == main ? 1 : 2));
            }
            // Reviews are asked for in each country, whether or not the page itself is due.
            jobs.add(reviews_job(p.ios->key, country, 2));
        }
        TRY(chart_jobs(plan.engine, p.ios->id, main, p.countries, jobs));
    }
    if (p.play) {
        for (const auto& country : p.countries) {
            const std::int64_t every = country == main ? settings.apps_every : 7;
            if (due_by_days(manual, today, now(),
                            db::page_read_at(db, p.play->id, TRY(stored_country(country))), every,
                            local_day)) {
                jobs.add(play_job(p.play->key, country, 2));
            }
        }
    }
    for (const auto& rival : p.rivals) {
        if (rival.ios) {
            if (due_by_days(manual, today, now(), db::page_read_at(db, rival.ios->id, main_code),
                            settings.rivals_every, local_day)) {
                jobs.add(page_job(rival.ios->key, main, 2));
                // A rival's reviews are tied to its page: they are planned for all the product's
                // countries, but only when the rival's page in the main country is due.
                for (const auto& country : p.countries) {
                    jobs.add(reviews_job(rival.ios->key, country, 3));
                }
            }
            // Rivals are charted in the main country only, so the list passed holds just that one.
            TRY(chart_jobs(plan.engine, rival.ios->id, main, {main}, jobs));
        }
        if (rival.play &&
            due_by_days(manual, today, now(), db::page_read_at(db, rival.play->id, main_code),
                        settings.rivals_every, local_day)) {
            jobs.add(play_job(rival.play->key, main, 3));
        }
    }
    return {};
}

// Followed developers, in a plan of the whole library only.
ApiResult<void> plan_developers(const Planning& plan, JobMap& jobs) {
    if (plan.product)
        return {};
    auto developers = TRY(from_db(db::list_developers(plan.db)));
    for (const auto& d : developers) {
        if (!developer_due(plan.manual, plan.today, plan.now(), d.checked_at, local_day))
            continue;
        // A developer linked to a product is read in that product's first country. The country
        // from the settings remains for unlinked developers and for products that are not in the
        // library or have no countries.
        std::string country = plan.settings.country;
        if (d.product_id) {
            for (const auto& p : plan.library.products) {
                if (p.id == *d.product_id && !p.countries.empty())
                    country = p.countries.front();
            }
        }
        jobs.add(developer_job(d.id, country));
    }
    return {};
}

// Lookups in batches of at most 150 keys (byte order).
void plan_lookups(const Planning& plan, const Lookups& lookups, JobMap& jobs) {
    const std::int64_t lookup_priority = plan.product && plan.manual ? 0 : 1;
    for (const auto& [country, keys] : lookups) {
        std::vector<std::string> all(keys.begin(), keys.end());
        // The last batch takes what is left: with a batch size of 150, 320 keys give batches of
        // 150, 150 and 20. Countries are never mixed in one batch.
        for (std::size_t i = 0; i < all.size(); i += kLookupBatch) {
            const std::size_t end = std::min(all.size(), i + kLookupBatch);
            std::vector<std::string> batch(all.begin() + static_cast<std::ptrdiff_t>(i),
                                           all.begin() + static_cast<std::ptrdiff_t>(end));
            jobs.add(lookup_jobs(batch, country, lookup_priority));
        }
    }
}

}  // namespace

// Returns the number of jobs after merging by key, which is 0 when nothing is due.
ApiResult<std::size_t> plan_run(Engine& engine, bool manual, std::optional<std::int64_t> product) {
    auto& db = *engine.db;
    auto settings = settings_snapshot(engine);
    const std::int64_t today = db::day_of(engine.clock->now_secs());
    auto library = TRY(from_db(db::load_library(db)));
    Planning plan{engine, db, manual, product, std::move(settings), today, std::move(library)};
    JobMap jobs;
    TRY(plan_keyword_searches(plan, jobs));
    TRY(plan_play_searches(plan, jobs));
    TRY(plan_reach(plan, jobs));
    Lookups lookups;
    for (const auto& p : plan.library.products) {
        if (plan.skips(p) || p.kind == "idea" || p.countries.empty())
            continue;
        TRY(plan_product(plan, p, lookups, jobs));
    }
    TRY(plan_developers(plan, jobs));
    // Must come after the loop over the products, which fills the lookups.
    plan_lookups(plan, lookups, jobs);

    const auto list = jobs.list();
    // queue_jobs returns at once for an empty list, so the wake and the event have to happen here.
    if (list.empty()) {
        // A plan with nothing due still wakes the workers and tells the screens.
        wake_workers(engine);
        emit_event(engine, events::progress());
    } else {
        TRY(queue_jobs(engine, list, manual ? db::RunChoice::manual : db::RunChoice::automatic));
    }
    return list.size();
}

}  // namespace velmora::engine
