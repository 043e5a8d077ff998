#include "velmora/engine/library/import_run.hpp"

#include <algorithm>
#include <map>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "velmora/core/stores/country_code.hpp"
#include "velmora/core/text/text.hpp"
#include "velmora/db/foundation/country_text.hpp"
#include "velmora/db/foundation/queue.hpp"
#include "velmora/db/keywords/keyword_detail.hpp"
#include "velmora/db/keywords/keyword_table.hpp"
#include "velmora/db/keywords/tag_names.hpp"
#include "velmora/db/keywords/tags.hpp"
#include "velmora/db/keywords/tracked.hpp"
#include "velmora/db/library/product_edits.hpp"
#include "velmora/engine/checks/queue_jobs.hpp"
#include "velmora/engine/host/api_error.hpp"
#include "velmora/engine/host/engine.hpp"
#include "velmora/engine/host/engine_status.hpp"
#include "velmora/engine/library/checks_at_once.hpp"
#include "velmora/engine/library/import_preview.hpp"

namespace velmora::engine {
namespace {

constexpr std::string_view kAuthor = "import";

// What the product tracks in one country: the tracked-keyword id of every normalised keyword,
// and the queries that were never checked.
struct CountryTracking {
    std::unordered_map<std::string, std::int64_t> ids;
    std::unordered_set<std::int64_t> unchecked;
};

ApiResult<CountryTracking> country_tracking(Engine& engine, std::int64_t product,
                                            const std::string& country, core::Platform platform) {
    CountryTracking out;
    const auto code = core::CountryCode::from(country);
    if (!code)
        return out;
    auto table = TRY(from_db(db::keyword_table(*engine.db, product, code, platform)));
    for (const auto& row : table.rows) {
        out.ids.emplace(core::normalize_text(row.text), row.id);
        if (!row.checked_at)
            out.unchecked.insert(row.query_id);
    }
    return out;
}

ApiResult<std::int64_t> tag_for(Engine& engine, std::int64_t product, const std::string& text) {
    const auto key = core::normalize_text(text);
    // Re-read before each tag, so a tag made meanwhile (by this import or anyone) is found. The
    // names are enough here; the keyword counts of every tag would cost a scan per tag.
    const auto tags = TRY(from_db(db::product_tag_names(*engine.db, product)));
    for (const auto& [id, name] : tags) {
        if (core::normalize_text(name) == key)
            return id;
    }
    return from_db(db::add_tag(*engine.db, product, text));
}

}  // namespace

ApiResult<std::uint64_t> run_import(Engine& engine, std::int64_t product, std::string_view text,
                                    const std::optional<Columns>& columns, std::string_view country,
                                    core::Platform platform) {
    auto file = TRY(parse_keyword_file(without_byte_order_mark(text), columns, country));

    std::map<std::vector<std::string>, std::vector<const ImportRow*>> groups;
    for (const auto& row : file.accepted)
        groups[row.countries].push_back(&row);

    // The file reader let only codes of the country table through.
    std::map<std::vector<std::string>, std::vector<core::CountryCode>> group_codes;
    std::vector<core::CountryCode> codes;
    for (const auto& [list, rows] : groups) {
        auto& checked = group_codes[list];
        for (const auto& text : list)
            checked.push_back(TRY(from_db(db::country_of(text))));
        codes.insert(codes.end(), checked.begin(), checked.end());
    }
    TRY(from_db(db::add_countries_to_product(*engine.db, product, codes)));

    std::uint64_t added = 0;
    std::vector<std::int64_t> to_search;
    std::map<std::string, std::vector<std::int64_t>> tags;
    for (const auto& [list, rows] : groups) {
        std::vector<std::int64_t> queries;
        for (std::size_t first = 0; first < rows.size(); first += kImportBatch) {
            std::vector<std::string> texts;
            for (std::size_t i = first; i < rows.size() && i < first + kImportBatch; ++i)
                texts.push_back(rows[i]->keyword);
            auto tracked = TRY(from_db(db::track_keywords(*engine.db, product, texts,
                                                          group_codes[list], platform, kAuthor)));
            added += tracked.tracked.size();
            queries.insert(queries.end(), tracked.queries.begin(), tracked.queries.end());
        }
        const auto tracking = TRY(country_tracking(engine, product, list.front(), platform));
        // Tracking names every query without an answer of today; only those never checked are
        // searched.
        for (const auto id : queries) {
            if (tracking.unchecked.contains(id))
                to_search.push_back(id);
        }
        for (const auto* row : rows) {
            const auto found = tracking.ids.find(core::normalize_text(row->keyword));
            if (found == tracking.ids.end())
                continue;
            for (const auto& tag : row->tags)
                tags[tag].push_back(found->second);
            if (!row->note.empty())
                TRY(from_db(db::set_keyword_note(*engine.db, found->second, row->note, kAuthor)));
        }
    }

    for (const auto& [name, ids] : tags) {
        const auto tag = TRY(tag_for(engine, product, name));
        // In transactions of at most `kImportBatch` keywords, as the tracking, so the writer is
        // free between them.
        for (std::size_t first = 0; first < ids.size(); first += kImportBatch) {
            const auto n = std::min(kImportBatch, ids.size() - first);
            TRY(from_db(db::set_keyword_tag(
                *engine.db, tag, std::span<const std::int64_t>(ids).subspan(first, n), true)));
        }
    }

    // Queued in transactions of at most `kImportBatch` searches too, so the writer is free between
    // them: the first opens the run (or joins the open one), the others join it, and the last wakes
    // the workers and announces the progress.
    std::size_t first = 0;
    for (; to_search.size() - first > kImportBatch; first += kImportBatch) {
        const auto from = to_search.begin() + static_cast<std::ptrdiff_t>(first);
        TRY(from_db(db::enqueue_jobs(*engine.db, planned_search_jobs({from, from + kImportBatch}),
                                     db::RunChoice::manual)));
    }
    TRY(queue_jobs(engine,
                   planned_search_jobs(
                       {to_search.begin() + static_cast<std::ptrdiff_t>(first), to_search.end()}),
                   db::RunChoice::manual));
    emit_library_changed(engine);
    return added;
}

}  // namespace velmora::engine
