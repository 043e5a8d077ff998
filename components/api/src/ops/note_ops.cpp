// The note operations: the note on a tracked keyword, and the dated notes of a product that
// stand on the keyword history. They send no event.
#include <nlohmann/json.hpp>

#include "dispatch/operation_table.hpp"
#include "ops/op_support.hpp"
#include "velmora/db/foundation/days.hpp"
#include "velmora/db/keywords/keyword_detail.hpp"
#include "velmora/db/keywords/notes.hpp"

namespace velmora::api {
namespace {

using engine::ApiResult;
using nlohmann::json;

// The argument `name` as a day number; "That is not a date." for any text but "YYYY-MM-DD".
ApiResult<std::int64_t> day_argument(const Args& args, std::string_view name) {
    auto text = TRY(args.text(name));
    return from_db(db::parse_day(text));
}

ApiResult<json> keyword_note(Call& call) {
    auto id = TRY(call.args.id("id"));
    auto note = TRY(call.args.text("note"));
    auto by = TRY(call.args.by());
    TRY(from_db(db::set_keyword_note(*call.engine->db, id, note, by)));
    return json(nullptr);
}

ApiResult<json> note_add(Call& call) {
    auto product = TRY(call.args.id("product"));
    auto keyword = TRY(call.args.optional_id("keyword"));
    auto day = TRY(day_argument(call.args, "day"));
    auto text = TRY(call.args.text("text"));
    auto by = TRY(call.args.by());
    auto id = TRY(from_db(db::add_note(*call.engine->db, product, keyword, day, text, by)));
    return json{{"id", id}};
}

ApiResult<json> note_edit(Call& call) {
    auto id = TRY(call.args.id("id"));
    auto day = TRY(day_argument(call.args, "day"));
    auto text = TRY(call.args.text("text"));
    TRY(from_db(db::edit_note(*call.engine->db, id, day, text)));
    return json(nullptr);
}

ApiResult<json> note_delete(Call& call) {
    auto id = TRY(call.args.id("id"));
    auto undo = TRY(from_db(db::delete_note(*call.engine->db, id)));
    return json{{"undo", undo}};
}

}  // namespace

void add_note_operations(OperationTable& table) {
    table.emplace("keyword.note", keyword_note);
    table.emplace("note.add", note_add);
    table.emplace("note.edit", note_edit);
    table.emplace("note.delete", note_delete);
}

}  // namespace velmora::api
