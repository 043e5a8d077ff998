// The product and folder operations: adding, renaming, pausing, linking, countries, deleting and
// ordering products, and the folders they sit in.
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "dispatch/operation_table.hpp"
#include "ops/op_support.hpp"
#include "velmora/api/records/idea_records.hpp"
#include "velmora/api/records/library_records.hpp"
#include "velmora/db/keywords/idea_keywords.hpp"
#include "velmora/db/library/folder_edits.hpp"
#include "velmora/db/library/library.hpp"
#include "velmora/db/library/product_edits.hpp"
#include "velmora/db/library/short_names.hpp"
#include "velmora/db/library/store_apps.hpp"
#include "velmora/engine/host/engine_status.hpp"
#include "velmora/engine/host/settings.hpp"

namespace velmora::api {
namespace {

using engine::ApiResult;
using nlohmann::json;

// The match is exact and case-sensitive, so "App" is refused. product_add spells the same three
// kinds out in its error text, so a new kind has to go into both places.
bool known_kind(std::string_view kind) {
    return kind == "app" || kind == "unreleased" || kind == "idea";
}

// Gathers and checks the arguments first and writes only at add_product, so a refused argument
// leaves no product behind. A TRY hands the error of a failed step straight back to the caller,
// which makes the order of the lines the order in which mistakes are told.
ApiResult<json> product_add(Call& call) {
    auto& engine = *call.engine;
    auto ios = TRY(call.args.optional_id("ios"));
    auto play = TRY(call.args.optional_id("play"));
    std::pair<std::string, std::string> short_name;
    // The App Store app wins when both ids are given: with ios 4 and play 9, app 4 supplies the
    // default name and tagline. With neither id, both defaults stay empty strings.
    if (auto app_id = ios ? ios : play) {
        auto app = TRY(from_db(db::get_app(*engine.db, *app_id)));
        short_name = db::short_app_name(app.name);
    }
    auto name = TRY(call.args.text_or("name", short_name.first));
    auto countries = TRY(call.args.optional_texts("countries"));
    std::vector<std::string> list =
        countries ? std::move(*countries) : std::vector{engine::settings_snapshot(engine).country};
    // Only a list given as empty is refused here: an absent `countries` argument has already
    // become the one country from the settings.
    if (list.empty())
        return std::unexpected(engine::validation_error("Choose at least one country."));
    auto kind = TRY(call.args.text_or("kind", "app"));
    // An unknown kind is the caller's mistake, told before anything is written.
    if (!known_kind(kind))
        return std::unexpected(engine::make_api_error(
            engine::api_code::validation_failed, engine::api_message::request_not_right,
            fmt::format("kind: unknown variant `{}`, expected one of `app`, `unreleased`, `idea`",
                        kind)));
    auto tagline = TRY(call.args.text_or("tagline", short_name.second));
    auto note = TRY(call.args.text_or("note", ""));
    // Turns the texts into country codes ahead of the write, so a text that is refused ends the
    // call with nothing stored.
    auto codes = TRY(country_codes(list));

    // The strings and the code list are moved into the product, so those locals must not be read
    // below this point.
    db::NewProduct product{.ios = ios,
                           .play = play,
                           .kind = std::move(kind),
                           .name = std::move(name),
                           .tagline = std::move(tagline),
                           .note = std::move(note),
                           .countries = std::move(codes)};
    auto id = TRY(from_db(db::add_product(*engine.db, product)));
    TRY(changed_then_plan(engine, id, nullptr));
    // Reads the product back so the answer shows what the database holds, not what the caller
    // sent.
    auto stored = TRY(from_db(db::get_product(*engine.db, id)));
    return product_json(stored);
}

// `name` must be given on each rename, while an absent tagline or note is passed on as an empty
// optional, which the database call can tell apart from an empty text.
ApiResult<json> product_rename(Call& call) {
    auto id = TRY(call.args.id("id"));
    auto name = TRY(call.args.text("name"));
    auto tagline = TRY(call.args.optional_text("tagline"));
    auto note = TRY(call.args.optional_text("note"));
    return null_answer(*call.engine, db::rename_product(*call.engine->db, id, name, tagline, note));
}

ApiResult<json> product_pause(Call& call) {
    auto id = TRY(call.args.id("id"));
    auto on = TRY(call.args.boolean("on"));
    return null_answer(*call.engine, db::pause_product(*call.engine->db, id, on));
}

// A failed link returns before changed_then_plan, so that step runs only for a link that was
// stored. Adding a product and adding countries follow the same order.
ApiResult<json> product_link(Call& call) {
    auto id = TRY(call.args.id("id"));
    auto app = TRY(call.args.id("app"));
    TRY(from_db(db::link_product_app(*call.engine->db, id, app)));
    return changed_then_plan(*call.engine, id, nullptr);
}

ApiResult<json> product_unlink_play(Call& call) {
    auto id = TRY(call.args.id("id"));
    return null_answer(*call.engine, db::unlink_play_app(*call.engine->db, id));
}

ApiResult<json> product_countries(Call& call) {
    auto id = TRY(call.args.id("id"));
    auto add = TRY(call.args.countries("add"));
    TRY(from_db(db::add_countries_to_product(*call.engine->db, id, add)));
    return changed_then_plan(*call.engine, id, nullptr);
}

ApiResult<json> product_remove_country(Call& call) {
    auto id = TRY(call.args.id("id"));
    auto country = TRY(call.args.text("country"));
    // An unknown product is not there, rather than one with too few countries.
    TRY(from_db(db::get_product(*call.engine->db, id)));
    // A code outside the country table is not one of the product's countries either.
    const auto code = core::CountryCode::from(country);
    if (!code)
        return std::unexpected(engine::db_error_to_api(db::DbError::not_found()));
    return undo_answer(*call.engine, db::remove_product_country(*call.engine->db, id, *code));
}

// Answers through undo_answer, as removing a country and deleting a folder do; renames, pauses and
// moves go through null_answer.
ApiResult<json> product_delete(Call& call) {
    auto id = TRY(call.args.id("id"));
    return undo_answer(*call.engine, db::delete_product(*call.engine->db, id));
}

// Both `folder` and `before` may be absent and are passed on as they come, so db::move_product
// decides what an absent one means.
ApiResult<json> product_move(Call& call) {
    auto id = TRY(call.args.id("id"));
    auto folder = TRY(call.args.optional_id("folder"));
    auto before = TRY(call.args.optional_id("before"));
    return null_answer(*call.engine, db::move_product(*call.engine->db, id, folder, before));
}

// The most met apps an idea view gives, for a page that offers them as competitors.
constexpr std::int64_t kIdeaMeetMost = 20;

ApiResult<json> idea(Call& call) {
    auto id = TRY(call.args.id("id"));
    auto country = TRY(call.args.country("country"));
    auto meet = TRY(call.args.integer_or("meet", static_cast<std::int64_t>(db::kIdeaMeetDefault)));
    // Takes 1 to 20: 0 and 21 are refused, 20 passes. The lower bound also guards the cast to
    // size_t below, where -1 would turn into a huge count.
    if (meet < 1 || meet > kIdeaMeetMost)
        return std::unexpected(argument_error(
            "meet",
            fmt::format("invalid value: integer `{}`, expected a number of apps from 1 to {}", meet,
                        kIdeaMeetMost)));
    auto found = TRY(
        from_db(db::idea_keywords(*call.engine->db, id, country, static_cast<std::size_t>(meet))));
    return idea_json(found);
}

ApiResult<json> idea_to_app(Call& call) {
    auto id = TRY(call.args.id("id"));
    return null_answer(*call.engine, db::idea_to_unreleased(*call.engine->db, id));
}

// Answers with the new folder's id, such as {"id": 7}, so the caller can address the folder in
// later calls.
ApiResult<json> folder_add(Call& call) {
    auto name = TRY(call.args.text("name"));
    auto id = TRY(from_db(db::add_folder(*call.engine->db, name)));
    return changed(*call.engine, json{{"id", id}});
}

ApiResult<json> folder_rename(Call& call) {
    auto id = TRY(call.args.id("id"));
    auto name = TRY(call.args.text("name"));
    return null_answer(*call.engine, db::rename_folder(*call.engine->db, id, name));
}

ApiResult<json> folder_delete(Call& call) {
    auto id = TRY(call.args.id("id"));
    return undo_answer(*call.engine, db::delete_folder(*call.engine->db, id));
}

}  // namespace

// The handlers have internal linkage, so this table is how code outside reaches them. The names
// are written out by hand and differ from the function names (product_unlink_play is
// "product.unlinkPlay"): a function can be renamed freely, a string cannot without changing the
// operation.
void add_product_operations(OperationTable& table) {
    table.emplace("product.add", product_add);
    table.emplace("product.rename", product_rename);
    table.emplace("product.pause", product_pause);
    table.emplace("product.link", product_link);
    table.emplace("product.unlinkPlay", product_unlink_play);
    table.emplace("product.countries", product_countries);
    table.emplace("product.removeCountry", product_remove_country);
    table.emplace("product.delete", product_delete);
    table.emplace("product.move", product_move);
    table.emplace("idea", idea);
    table.emplace("idea.toApp", idea_to_app);
    table.emplace("folder.add", folder_add);
    table.emplace("folder.rename", folder_rename);
    table.emplace("folder.delete", folder_delete);
}

}  // namespace velmora::api
