// The suggestion views of a product's research: the long tail after its keywords, how the daily
// suggestion lists moved, what follows its app names, and raw lists of chosen starts.
#include <nlohmann/json.hpp>

#include "dispatch/operation_table.hpp"
#include "ops/checked_args.hpp"
#include "ops/op_support.hpp"
#include "velmora/db/library/library.hpp"
#include "velmora/engine/research/suggestion_trends.hpp"
#include "velmora/engine/research/suggestion_views.hpp"

namespace velmora::api {
namespace {

using engine::ApiResult;
using nlohmann::json;

// The library's ordered JSON with its keys in byte order, as every answer has them.
json sorted(const nlohmann::ordered_json& value) {
    return json::parse(value.dump());
}

ApiResult<json> suggest_tail(Call& call) {
    auto product = TRY(call.args.id("product"));
    const auto country = TRY(country_argument(call.args, "country")).str();
    auto text = TRY(call.args.optional_text("text"));
    // A start no keyword could have has no suggestions to read.
    if (text && keyword_starts({*text}).empty())
        return json::array();
    // A product that is not there has no keywords to extend.
    if (auto known = db::get_product(*call.engine->db, product);
        !known && known.error().is(db::DbErrorKind::not_found))
        return json::array();
    auto rows = TRY(engine::long_tail_suggestions(*call.engine, product, country, text));
    return sorted(engine::tail_suggestions_json(rows));
}

ApiResult<json> suggest_trends(Call& call) {
    auto product = TRY(call.args.id("product"));
    const auto country = TRY(country_argument(call.args, "country")).str();
    auto trends = TRY(engine::suggestion_trends(*call.engine, product, country));
    return sorted(engine::suggest_trends_json(trends));
}

ApiResult<json> suggest_brands(Call& call) {
    auto product = TRY(call.args.id("product"));
    const auto country = TRY(country_argument(call.args, "country")).str();
    auto rows = TRY(engine::brand_suggestions(*call.engine, product, country));
    return sorted(engine::brand_suggestions_json(rows));
}

ApiResult<json> suggest_lists(Call& call) {
    auto starts = TRY(call.args.texts("starts"));
    auto countries = TRY(call.args.texts("countries"));
    // Every country reaches a job key and a store address: each must be one of the table.
    std::vector<std::string> codes;
    codes.reserve(countries.size());
    for (const auto& country : countries)
        codes.push_back(TRY(checked_country(country)).str());
    // The first pairs are kept, then those whose start no suggestion read can take are dropped:
    // such a start still counts toward the pairs kept. Each row names its country as given.
    auto pairs = engine::list_pairs(starts, codes);
    std::vector<std::pair<std::string, std::string>> kept;
    std::vector<std::string> given;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (keyword_starts({pairs[i].first}).empty())
            continue;
        kept.push_back(std::move(pairs[i]));
        given.push_back(countries[i % countries.size()]);
    }
    auto rows = TRY(engine::suggestion_lists(*call.engine, kept));
    for (std::size_t i = 0; i < rows.size() && i < given.size(); ++i)
        rows[i].country = std::move(given[i]);
    return sorted(engine::suggest_list_rows_json(rows));
}

}  // namespace

void add_suggest_operations(OperationTable& table) {
    table.emplace("suggest.tail", suggest_tail);
    table.emplace("suggest.trends", suggest_trends);
    table.emplace("suggest.brands", suggest_brands);
    table.emplace("suggest.lists", suggest_lists);
}

}  // namespace velmora::api
