// The keyword operations: a product's keyword table, tracking and untracking keywords, and what
// one query's answers show (its detail, its history, one day's top list, its latest apps).
#include <algorithm>
#include <nlohmann/json.hpp>
#include <vector>

#include "dispatch/operation_table.hpp"
#include "ops/op_support.hpp"
#include "velmora/api/records/keyword_records.hpp"
#include "velmora/api/records/records.hpp"
#include "velmora/core/pages/keyword_lists.hpp"
#include "velmora/core/stores/country_code.hpp"
#include "velmora/db/foundation/days.hpp"
#include "velmora/db/keywords/keyword_detail.hpp"
#include "velmora/db/keywords/keyword_history.hpp"
#include "velmora/db/keywords/keyword_table.hpp"
#include "velmora/db/keywords/tags.hpp"
#include "velmora/db/keywords/tracked.hpp"
#include "velmora/db/library/library.hpp"
#include "velmora/db/library/product_edits.hpp"
#include "velmora/db/results/result_readers.hpp"
#include "velmora/engine/checks/jobs.hpp"
#include "velmora/engine/checks/queue_jobs.hpp"
#include "velmora/engine/translate/deepl_translation.hpp"

namespace velmora::api {
namespace {

using engine::ApiResult;
using nlohmann::json;

// The longest history window, in days (ten years).
constexpr std::int64_t kMaxHistoryDays = 3660;

// A search now for every query that has no answer from today, in the call's manual run.
ApiResult<void> search_now(engine::Engine& engine, const db::TrackResult& result) {
    std::vector<db::NewJob> jobs;
    jobs.reserve(result.queries.size());
    for (auto query : result.queries)
        jobs.push_back(engine::search_job(query, 0));
    return engine::queue_jobs(engine, jobs, db::RunChoice::manual);
}

// After keywords were tracked: their searches are queued, the library event goes out (also when
// queueing failed, since the rows stay), then the answer or the queueing error.
ApiResult<json> tracked_answer(engine::Engine& engine, const db::TrackResult& result) {
    auto queued = search_now(engine, result);
    engine::emit_library_changed(engine);
    TRY(queued);
    return track_result_json(result);
}

// The keyword table the `keywords` operation answers with.
ApiResult<db::KeywordTable> keyword_table(Call& call) {
    auto product = TRY(call.args.id("product"));
    auto country = TRY(call.args.optional_text("country"));
    auto platform = TRY(call.args.platform());
    auto& db = *call.engine->db;
    std::optional<core::CountryCode> code;
    if (country)
        code = core::CountryCode::from(*country);
    if (country && !code) {
        // A country the country table does not know has no rows; the product's tags still show.
        TRY(from_db(db::get_product(db, product)));
        db::KeywordTable table;
        table.tags = TRY(from_db(db::product_tags(db, product)));
        return table;
    }
    return from_db(db::keyword_table(db, product, code, platform));
}

ApiResult<json> keywords(Call& call) {
    return keyword_table_json(TRY(keyword_table(call)));
}

// The same table as text, written straight from its rows.
ApiResult<AnswerText> keywords_text(Call& call) {
    return answer_text(call, keyword_table, keyword_table_text);
}

ApiResult<json> keywords_add(Call& call) {
    auto& engine = *call.engine;
    auto text = TRY(call.args.text("text"));
    auto pieces = core::split_keyword_list(text);
    if (pieces.empty())
        return std::unexpected(engine::validation_error("Type at least one keyword."));
    auto product = TRY(call.args.id("product"));
    auto texts = TRY(call.args.texts("countries"));
    // An unknown product is told as such before its countries are looked at.
    const auto before = TRY(from_db(db::get_product(*engine.db, product)));
    auto countries = TRY(country_codes(texts));
    auto platform = TRY(call.args.platform());
    auto by = TRY(call.args.by());
    // Every argument is read before anything is written, so a refused call changes nothing.
    TRY(from_db(db::add_countries_to_product(*engine.db, product, countries)));
    auto result = from_db(db::track_keywords(*engine.db, product, pieces, countries, platform, by));
    if (!result) {
        // Countries added above stay (a keyword the storage refused ends only the tracking):
        // the window hears of them.
        const bool added = std::ranges::any_of(countries, [&](const core::CountryCode& code) {
            return std::ranges::find(before.countries, code.str()) == before.countries.end();
        });
        if (added)
            engine::emit_library_changed(engine);
        return std::unexpected(result.error());
    }
    auto answer = tracked_answer(engine, *result);
    // With a DeepL key the new keywords get their English translation in the background.
    if (answer && engine::has_deepl_key(engine))
        engine::spawn_translation(call.engine, engine.deepl);
    return answer;
}

ApiResult<json> keywords_delete(Call& call) {
    auto ids = TRY(call.args.ids("ids"));
    auto by = TRY(call.args.by());
    return undo_answer(*call.engine, db::untrack_keywords(*call.engine->db, ids, by));
}

ApiResult<json> keywords_copy(Call& call) {
    auto ids = TRY(call.args.ids("ids"));
    auto countries = TRY(call.args.countries("countries"));
    auto result = TRY(from_db(db::copy_tracked_keywords(*call.engine->db, ids, countries)));
    return tracked_answer(*call.engine, result);
}

ApiResult<json> keyword_results(Call& call) {
    auto query = TRY(call.args.id("query"));
    auto apps = TRY(from_db(db::latest_result_apps(*call.engine->db, query)));
    return json(apps);
}

ApiResult<json> keyword_detail(Call& call) {
    auto query = TRY(call.args.id("query"));
    auto product = TRY(call.args.optional_id("product"));
    auto info = TRY(from_db(db::keyword_detail(*call.engine->db, query, product)));
    return query_info_json(info);
}

// Markers by day, oldest first; on one day notes, then gaps, then releases, notes in the order
// they were stored.
void order_markers(std::vector<db::HistoryMarker>& markers) {
    auto kind_rank = [](const db::HistoryMarker& marker) {
        return marker.kind == "note" ? 0 : marker.kind == "gap" ? 1 : 2;
    };
    std::ranges::stable_sort(markers, [&](const db::HistoryMarker& a, const db::HistoryMarker& b) {
        if (a.day != b.day)
            return a.day < b.day;
        return kind_rank(a) < kind_rank(b);
    });
}

// The history the `keyword.history` operation answers with.
ApiResult<db::KeywordHistory> read_history(Call& call) {
    auto query = TRY(call.args.id("query"));
    auto product = TRY(call.args.optional_id("product"));
    auto apps = TRY(call.args.ids_or("apps", {}));
    auto days = TRY(call.args.integer_or("days", 30));
    days = std::min(days, kMaxHistoryDays);
    auto history =
        TRY(from_db(db::read_keyword_history(*call.engine->db, query, product, apps, days)));
    order_markers(history.markers);
    return history;
}

ApiResult<json> keyword_history(Call& call) {
    return keyword_history_json(TRY(read_history(call)));
}

// The same history as text, written straight from its points.
ApiResult<AnswerText> history_text(Call& call) {
    return answer_text(call, read_history, keyword_history_text);
}

ApiResult<json> keyword_day(Call& call) {
    auto query = TRY(call.args.id("query"));
    auto text = TRY(call.args.text("day"));
    auto day = TRY(from_db(db::parse_day(text)));
    auto top = TRY(from_db(db::check_top_on(*call.engine->db, query, day)));
    top.day = db::day_text(day);
    return keyword_day_json(top);
}

}  // namespace

void add_keyword_operations(OperationTable& table) {
    table.emplace("keywords", keywords);
    table.emplace("keywords.add", keywords_add);
    table.emplace("keywords.delete", keywords_delete);
    table.emplace("keywords.copy", keywords_copy);
    table.emplace("keyword.results", keyword_results);
    table.emplace("keyword.detail", keyword_detail);
    table.emplace("keyword.history", keyword_history);
    table.emplace("keyword.day", keyword_day);
}

void add_keyword_text_operations(TextOperationTable& table) {
    table.emplace("keywords", keywords_text);
    table.emplace("keyword.history", history_text);
}

}  // namespace velmora::api
