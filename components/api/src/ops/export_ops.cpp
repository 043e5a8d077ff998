// The CSV exports (keyword table, rank history, a stored chart) and the keyword-file import
// preview. An export answers a proposed file name and the text; the shell saves it.
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "dispatch/operation_table.hpp"
#include "ops/op_support.hpp"
#include "velmora/core/stores/country_code.hpp"
#include "velmora/db/foundation/days.hpp"
#include "velmora/db/keywords/keyword_table.hpp"
#include "velmora/db/library/csv_exports.hpp"
#include "velmora/db/library/library.hpp"
#include "velmora/db/results/charts.hpp"
#include "velmora/engine/host/engine.hpp"
#include "velmora/engine/library/import_preview.hpp"
#include "velmora/engine/library/import_run.hpp"
#include "velmora/engine/library/sheets.hpp"

namespace velmora::api {
namespace {

using engine::ApiResult;
using nlohmann::json;

// The day comes from the engine's clock, not straight from the system, so file names follow
// whatever clock the engine was given.
std::string today_text(const engine::Engine& engine) {
    return db::day_text(db::day_of(engine.clock->now_secs()));
}

json export_answer(std::string name, std::string text) {
    return json{{"name", std::move(name)}, {"text", std::move(text)}};
}

// The product is loaded first because its name goes into both the file name and the sheet, so an
// unknown product fails before the country is looked at.
ApiResult<json> export_keywords(Call& call) {
    auto& engine = *call.engine;
    auto product_id = TRY(call.args.id("product"));
    auto product = TRY(from_db(db::get_product(*engine.db, product_id)));
    auto country = TRY(call.args.optional_text("country"));
    auto platform = TRY(call.args.platform());
    std::optional<core::CountryCode> code;
    if (country) {
        code = core::CountryCode::from(*country);
        // A code of no country has no keywords: the header line alone.
        if (!code) {
            // The name is built the same way as for a full sheet, so an empty export looks no
            // different to the shell.
            auto name = fmt::format("{} keywords {}.csv", product.name, today_text(engine));
            // The ids are not used here, but reading them makes a malformed list fail just as it
            // does for a known country.
            TRY(call.args.optional_ids("ids"));
            return export_answer(
                std::move(name),
                db::export_keywords_csv({}, product.name, std::vector<std::int64_t>{}));
        }
    }
    // An empty code can only mean that no country was given, since an unknown one has already
    // returned above.
    auto table = TRY(from_db(db::keyword_table(*engine.db, product_id, code, platform)));
    auto name = fmt::format("{} keywords {}.csv", product.name, today_text(engine));
    auto ids = TRY(call.args.optional_ids("ids"));
    return export_answer(std::move(name), db::export_keywords_csv(table, product.name, ids));
}

// The product is optional and only goes to the query; the file name carries the day alone, whether
// or not a product was given.
ApiResult<json> export_history(Call& call) {
    auto name = fmt::format("Velmora history {}.csv", today_text(*call.engine));
    auto product = TRY(call.args.optional_id("product"));
    auto text = TRY(from_db(db::export_history_csv(*call.engine->db, product)));
    return export_answer(std::move(name), std::move(text));
}

ApiResult<json> export_chart(Call& call) {
    auto country = TRY(call.args.text("country"));
    auto kind = TRY(call.args.text("kind"));
    auto category = TRY(call.args.text("category"));
    // A country or kind that names no chart has none stored.
    const auto code = core::CountryCode::from(country);
    // Like the country code, this is empty for a text it does not know, and the read below needs
    // both.
    const auto chart_kind = core::parse_chart_kind(kind);
    std::optional<db::ChartSnapshot> chart;
    if (code && chart_kind)
        chart = TRY(from_db(db::read_chart(*call.engine->db, *code, *chart_kind, category)));
    // An unknown country, an unknown kind and a chart that was never stored all end here with the
    // same error.
    if (!chart)
        return std::unexpected(engine::not_found_error());
    // The name repeats the caller's own texts, kind before country: kind "free", country "us" and
    // category "games" would give "Top free us games.csv".
    return export_answer(fmt::format("Top {} {} {}.csv", kind, country, category),
                         engine::write_chart_csv(chart->apps));
}

ApiResult<json> import_preview(Call& call) {
    auto product = TRY(call.args.optional_id("product"));
    auto text = TRY(call.args.text("text"));
    const auto& raw = call.args.raw("columns");
    // The columns argument is turned back into text because the engine's reader takes text. The
    // flag is false here and true in import_run, so the two calls may not be swapped.
    auto columns = TRY(engine::read_columns_argument(raw.dump(), false));
    auto country = TRY(call.args.text("country"));
    auto platform = TRY(call.args.platform());
    auto preview =
        TRY(engine::preview_import(*call.engine, product, text, columns, country, platform));
    // Passing through text gives a plain nlohmann::json whatever JSON type the engine builds.
    return json::parse(engine::import_preview_json(preview).dump());
}

// Takes the whole text and the columns again and refers to no earlier preview, so it can be called
// without one. Unlike the preview, it requires a product.
ApiResult<json> import_run(Call& call) {
    auto product = TRY(call.args.id("product"));
    auto text = TRY(call.args.text("text"));
    auto columns = TRY(engine::read_columns_argument(call.args.raw("columns").dump(), true));
    auto country = TRY(call.args.text("country"));
    auto platform = TRY(call.args.platform());
    // A product that is not there gets nothing, rather than storage's refusal of the rows.
    TRY(from_db(db::get_product(*call.engine->db, product)));
    // The library operation announces the change itself once it succeeded.
    auto added = TRY(engine::run_import(*call.engine, product, text, columns, country, platform));
    return json{{"added", added}};
}

}  // namespace

// The table's keys are the operation names; import.run is the one entry here that writes to the
// library.
void add_export_operations(OperationTable& table) {
    table.emplace("import.run", import_run);
    table.emplace("export.keywords", export_keywords);
    table.emplace("export.history", export_history);
    table.emplace("export.chart", export_chart);
    table.emplace("import.preview", import_preview);
}

}  // namespace velmora::api
