// The competitor and developer operations: a product's competitors, and the App Store developers
// the user follows.
#include <nlohmann/json.hpp>

#include "dispatch/operation_table.hpp"
#include "ops/op_support.hpp"
#include "velmora/api/records/records.hpp"
#include "velmora/api/records/rival_records.hpp"
#include "velmora/db/library/competitors.hpp"
#include "velmora/db/library/developers.hpp"

namespace velmora::api {
namespace {

using engine::ApiResult;
using nlohmann::json;

// Each argument is read before the database call, so a missing or malformed one returns its error
// with nothing added. The product id then goes to changed_then_plan along with the answer.
ApiResult<json> rival_add(Call& call) {
    auto product = TRY(call.args.id("product"));
    auto app = TRY(call.args.id("app"));
    auto by = TRY(call.args.by());
    auto added = TRY(from_db(db::add_rival_with_undo(*call.engine->db, product, app, by)));
    // The AI tools tell the user of the change with its undo entry; the UI reads only the id.
    return changed_then_plan(*call.engine, product, json{{"id", added.id}, {"undo", added.undo}});
}

// The arguments name the competitor and the app but not the product, so the competitor is read
// back after the link to learn which product changed.
ApiResult<json> rival_link(Call& call) {
    auto id = TRY(call.args.id("id"));
    auto app = TRY(call.args.id("app"));
    auto& db = *call.engine->db;
    TRY(from_db(db::link_rival_app(db, id, app)));
    auto rival = TRY(from_db(db::get_rival(db, id)));
    // The second part of the pair is the product here: its id takes the place that the "product"
    // argument has in rival_add.
    return changed_then_plan(*call.engine, rival.second.id, nullptr);
}

// The deletion is recorded under the fixed name "you", where rival_add takes the name from the
// call. The database result goes to undo_answer unopened, so a failure is turned into an answer
// there too.
ApiResult<json> rival_delete(Call& call) {
    auto id = TRY(call.args.id("id"));
    return undo_answer(*call.engine, db::delete_rival(*call.engine->db, id, "you"));
}

ApiResult<json> developers(Call& call) {
    auto list = TRY(from_db(db::list_developers(*call.engine->db)));
    return json_list(list, developer_json);
}

ApiResult<json> developer_watch(Call& call) {
    auto product = TRY(call.args.optional_id("product"));
    auto app = TRY(call.args.id("app"));
    auto followed = TRY(from_db(db::watch_developer(*call.engine->db, product, app)));
    // An empty result is not an error: the answer is null and no planning runs.
    if (!followed)
        return json(nullptr);
    // The planner queues the developer's daily check.
    TRY(plan_checks(*call.engine, std::nullopt));
    return developer_json(*followed);
}

ApiResult<json> developer_unwatch(Call& call) {
    auto id = TRY(call.args.text("id"));
    TRY(from_db(db::unwatch_developer(*call.engine->db, id)));
    return json(nullptr);
}

}  // namespace

void add_rival_operations(OperationTable& table) {
    table.emplace("rival.add", rival_add);
    table.emplace("rival.link", rival_link);
    table.emplace("rival.delete", rival_delete);
    table.emplace("developers", developers);
    table.emplace("developer.watch", developer_watch);
    table.emplace("developer.unwatch", developer_unwatch);
}

}  // namespace velmora::api
