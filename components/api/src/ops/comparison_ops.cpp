// The overview of what moved, and the comparison of a product with its competitors: side by
// side, the keywords two apps share, and the competitors sheet as CSV.
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "dispatch/operation_table.hpp"
#include "ops/checked_args.hpp"
#include "ops/op_support.hpp"
#include "velmora/api/records/comparison_records.hpp"
#include "velmora/api/records/records.hpp"
#include "velmora/db/library/library.hpp"
#include "velmora/db/library/store_apps.hpp"
#include "velmora/engine/library/comparison.hpp"
#include "velmora/engine/library/overview.hpp"
#include "velmora/engine/library/sheets.hpp"

namespace velmora::api {
namespace {

using engine::ApiResult;
using nlohmann::json;

// The overview the `overview` operation answers with.
ApiResult<engine::Overview> read_overview(Call& call) {
    auto product = TRY(call.args.optional_id("product"));
    auto days = TRY(call.args.integer_or("days", 7));
    return engine::build_overview(*call.engine, product, days);
}

ApiResult<json> overview(Call& call) {
    return overview_json(TRY(read_overview(call)));
}

// The same overview as text, its moves written straight from the rows.
ApiResult<AnswerText> overview_as_text(Call& call) {
    return answer_text(call, read_overview, overview_text);
}

ApiResult<json> sides(Call& call) {
    auto product = TRY(call.args.id("product"));
    auto country = TRY(call.args.text("country"));
    auto platform = TRY(call.args.platform());
    auto list = TRY(engine::rival_sides(*call.engine, product, country, platform));
    return json_list(list, rival_side_json);
}

ApiResult<json> shared(Call& call) {
    auto& db = *call.engine->db;
    auto product = TRY(call.args.id("product"));
    // An unknown product is told as such, with a country or without one.
    TRY(from_db(db::get_product(db, product)));
    auto mine = TRY(from_db(db::get_app(db, TRY(call.args.id("mine")))));
    auto theirs = TRY(from_db(db::get_app(db, TRY(call.args.id("theirs")))));
    auto country = TRY(call.args.optional_text("country"));
    auto platform = TRY(call.args.platform());
    auto rows =
        TRY(engine::shared_keywords(*call.engine, product, mine, theirs, country, platform));
    return json_list(rows, shared_keyword_json);
}

ApiResult<json> export_rivals(Call& call) {
    auto id = TRY(call.args.id("product"));
    auto product = TRY(from_db(db::get_product(*call.engine->db, id)));
    auto country = TRY(call.args.text("country"));
    auto platform = TRY(call.args.platform());
    auto list = TRY(engine::rival_sides(*call.engine, id, country, platform));
    return json{{"name", fmt::format("{} competitors {}.csv", product.name, country)},
                {"text", engine::write_rivals_csv(std::move(list))}};
}

}  // namespace

void add_comparison_operations(OperationTable& table) {
    table.emplace("overview", overview);
    table.emplace("sides", sides);
    table.emplace("shared", shared);
    table.emplace("export.rivals", export_rivals);
}

void add_comparison_text_operations(TextOperationTable& table) {
    table.emplace("overview", overview_as_text);
}

}  // namespace velmora::api
