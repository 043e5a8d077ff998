// The tag operations: a product's tags, putting them on keywords, renaming (and merging) and
// deleting them. They send no event.
#include <nlohmann/json.hpp>

#include "dispatch/operation_table.hpp"
#include "ops/op_support.hpp"
#include "velmora/api/records/keyword_records.hpp"
#include "velmora/db/keywords/tags.hpp"

namespace velmora::api {
namespace {

using engine::ApiResult;
using nlohmann::json;

ApiResult<json> tags(Call& call) {
    auto product = TRY(call.args.id("product"));
    auto list = TRY(from_db(db::product_tags(*call.engine->db, product)));
    return tags_json(list);
}

// Answers the new id so that the caller can pass it as "tag" to tag_set without reading the list
// again.
ApiResult<json> tag_add(Call& call) {
    auto product = TRY(call.args.id("product"));
    auto name = TRY(call.args.text("name"));
    auto id = TRY(from_db(db::add_tag(*call.engine->db, product, name)));
    return json{{"id", id}};
}

// Handles one tag and many keywords in a single database call: with "on" true the tag is put on
// every keyword in "ids", with false it is taken off them.
ApiResult<json> tag_set(Call& call) {
    auto tag = TRY(call.args.id("tag"));
    auto ids = TRY(call.args.ids("ids"));
    auto on = TRY(call.args.boolean("on"));
    TRY(from_db(db::set_keyword_tag(*call.engine->db, tag, ids, on)));
    return json(nullptr);
}

// The answer is null also when the rename merges two tags, so a caller has to read "tags" again to
// see which are left.
ApiResult<json> tag_rename(Call& call) {
    auto id = TRY(call.args.id("id"));
    auto name = TRY(call.args.text("name"));
    TRY(from_db(db::rename_tag(*call.engine->db, id, name)));
    return json(nullptr);
}

// The undo value from the database is answered directly, without a planning step.
ApiResult<json> tag_delete(Call& call) {
    auto id = TRY(call.args.id("id"));
    auto undo = TRY(from_db(db::delete_tag(*call.engine->db, id)));
    return json{{"undo", undo}};
}

}  // namespace

void add_tag_operations(OperationTable& table) {
    table.emplace("tags", tags);
    table.emplace("tag.add", tag_add);
    table.emplace("tag.set", tag_set);
    table.emplace("tag.rename", tag_rename);
    table.emplace("tag.delete", tag_delete);
}

}  // namespace velmora::api
