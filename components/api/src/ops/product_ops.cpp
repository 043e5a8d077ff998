// The product and folder operations: adding, renaming, pausing, linking, countries, deleting and
// ordering products, and the folders they sit in.
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "dispatch/operation_table.hpp"
#include "velmora/api/records/library_records.hpp"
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

template <class T>
ApiResult<T> from_db(db::DbResult<T> result) {
    if (!result)
        return std::unexpected(engine::db_error_to_api(result.error()));
    if constexpr (std::is_void_v<T>)
        return {};
    else
        return std::move(*result);
}

// Plans the product's due checks (never as a manual run); nothing when no planner is set.
ApiResult<void> plan_product(engine::Engine& engine, std::int64_t product) {
    if (!engine.hooks.plan_run)
        return {};
    return engine.hooks.plan_run(engine, false, product);
}

// After a committed change: the library event, then the planning error if planning failed.
ApiResult<json> changed(engine::Engine& engine, json answer) {
    engine::emit_library_changed(engine);
    return answer;
}

ApiResult<json> changed_then_plan(engine::Engine& engine, std::int64_t product, json answer) {
    auto planned = plan_product(engine, product);
    engine::emit_library_changed(engine);
    if (!planned)
        return std::unexpected(planned.error());
    return answer;
}

ApiResult<json> undo_answer(engine::Engine& engine, db::DbResult<std::int64_t> undo) {
    auto id = from_db(std::move(undo));
    if (!id)
        return std::unexpected(id.error());
    return changed(engine, json{{"undo", *id}});
}

ApiResult<json> null_answer(engine::Engine& engine, db::DbResult<void> done) {
    auto written = from_db(std::move(done));
    if (!written)
        return std::unexpected(written.error());
    return changed(engine, nullptr);
}

bool known_kind(std::string_view kind) {
    return kind == "app" || kind == "unreleased" || kind == "idea";
}

ApiResult<json> product_add(Call& call) {
    auto& engine = *call.engine;
    auto ios = call.args.optional_id("ios");
    if (!ios)
        return std::unexpected(ios.error());
    auto play = call.args.optional_id("play");
    if (!play)
        return std::unexpected(play.error());
    std::pair<std::string, std::string> short_name;
    if (auto app_id = *ios ? *ios : *play) {
        auto app = from_db(db::get_app(*engine.db, *app_id));
        if (!app)
            return std::unexpected(app.error());
        short_name = db::short_app_name(app->name);
    }
    auto name = call.args.text_or("name", short_name.first);
    if (!name)
        return std::unexpected(name.error());
    auto countries = call.args.optional_texts("countries");
    if (!countries)
        return std::unexpected(countries.error());
    std::vector<std::string> list = countries->has_value()
                                        ? **countries
                                        : std::vector{engine::settings_snapshot(engine).country};
    if (list.empty())
        return std::unexpected(engine::validation_error("Choose at least one country."));
    auto kind = call.args.text_or("kind", "app");
    if (!kind)
        return std::unexpected(kind.error());
    // An unknown kind is the caller's mistake, told before anything is written.
    if (!known_kind(*kind))
        return std::unexpected(engine::make_api_error(
            engine::api_code::validation_failed, engine::api_message::request_not_right,
            fmt::format("kind: unknown variant `{}`, expected one of `app`, `unreleased`, `idea`",
                        *kind)));
    auto tagline = call.args.text_or("tagline", short_name.second);
    if (!tagline)
        return std::unexpected(tagline.error());
    auto note = call.args.text_or("note", "");
    if (!note)
        return std::unexpected(note.error());

    db::NewProduct product{.ios = *ios,
                           .play = *play,
                           .kind = std::move(*kind),
                           .name = std::move(*name),
                           .tagline = std::move(*tagline),
                           .note = std::move(*note),
                           .countries = std::move(list)};
    auto id = from_db(db::add_product(*engine.db, product));
    if (!id)
        return std::unexpected(id.error());
    auto planned = plan_product(engine, *id);
    engine::emit_library_changed(engine);
    if (!planned)
        return std::unexpected(planned.error());
    auto stored = from_db(db::get_product(*engine.db, *id));
    if (!stored)
        return std::unexpected(stored.error());
    return product_json(*stored);
}

ApiResult<json> product_rename(Call& call) {
    auto id = call.args.id("id");
    if (!id)
        return std::unexpected(id.error());
    auto name = call.args.text("name");
    if (!name)
        return std::unexpected(name.error());
    auto tagline = call.args.optional_text("tagline");
    if (!tagline)
        return std::unexpected(tagline.error());
    auto note = call.args.optional_text("note");
    if (!note)
        return std::unexpected(note.error());
    return null_answer(*call.engine,
                       db::rename_product(*call.engine->db, *id, *name, *tagline, *note));
}

ApiResult<json> product_pause(Call& call) {
    auto id = call.args.id("id");
    if (!id)
        return std::unexpected(id.error());
    auto on = call.args.boolean("on");
    if (!on)
        return std::unexpected(on.error());
    return null_answer(*call.engine, db::pause_product(*call.engine->db, *id, *on));
}

ApiResult<json> product_link(Call& call) {
    auto id = call.args.id("id");
    if (!id)
        return std::unexpected(id.error());
    auto app = call.args.id("app");
    if (!app)
        return std::unexpected(app.error());
    auto linked = from_db(db::link_product_app(*call.engine->db, *id, *app));
    if (!linked)
        return std::unexpected(linked.error());
    return changed_then_plan(*call.engine, *id, nullptr);
}

ApiResult<json> product_unlink_play(Call& call) {
    auto id = call.args.id("id");
    if (!id)
        return std::unexpected(id.error());
    return null_answer(*call.engine, db::unlink_play_app(*call.engine->db, *id));
}

ApiResult<json> product_countries(Call& call) {
    auto id = call.args.id("id");
    if (!id)
        return std::unexpected(id.error());
    auto add = call.args.texts("add");
    if (!add)
        return std::unexpected(add.error());
    auto added = from_db(db::add_countries_to_product(*call.engine->db, *id, *add));
    if (!added)
        return std::unexpected(added.error());
    return changed_then_plan(*call.engine, *id, nullptr);
}

ApiResult<json> product_remove_country(Call& call) {
    auto id = call.args.id("id");
    if (!id)
        return std::unexpected(id.error());
    auto country = call.args.text("country");
    if (!country)
        return std::unexpected(country.error());
    // An unknown product is not there, rather than one with too few countries.
    auto known = from_db(db::get_product(*call.engine->db, *id));
    if (!known)
        return std::unexpected(known.error());
    // A code outside the country table is not one of the product's countries either.
    const auto code = core::CountryCode::from(*country);
    if (!code)
        return std::unexpected(engine::db_error_to_api(db::DbError::not_found()));
    return undo_answer(*call.engine, db::remove_product_country(*call.engine->db, *id, *code));
}

ApiResult<json> product_delete(Call& call) {
    auto id = call.args.id("id");
    if (!id)
        return std::unexpected(id.error());
    return undo_answer(*call.engine, db::delete_product(*call.engine->db, *id));
}

ApiResult<json> product_move(Call& call) {
    auto id = call.args.id("id");
    if (!id)
        return std::unexpected(id.error());
    auto folder = call.args.optional_id("folder");
    if (!folder)
        return std::unexpected(folder.error());
    auto before = call.args.optional_id("before");
    if (!before)
        return std::unexpected(before.error());
    return null_answer(*call.engine, db::move_product(*call.engine->db, *id, *folder, *before));
}

ApiResult<json> idea_to_app(Call& call) {
    auto id = call.args.id("id");
    if (!id)
        return std::unexpected(id.error());
    return null_answer(*call.engine, db::idea_to_unreleased(*call.engine->db, *id));
}

ApiResult<json> folder_add(Call& call) {
    auto name = call.args.text("name");
    if (!name)
        return std::unexpected(name.error());
    auto id = from_db(db::add_folder(*call.engine->db, *name));
    if (!id)
        return std::unexpected(id.error());
    return changed(*call.engine, json{{"id", *id}});
}

ApiResult<json> folder_rename(Call& call) {
    auto id = call.args.id("id");
    if (!id)
        return std::unexpected(id.error());
    auto name = call.args.text("name");
    if (!name)
        return std::unexpected(name.error());
    return null_answer(*call.engine, db::rename_folder(*call.engine->db, *id, *name));
}

ApiResult<json> folder_delete(Call& call) {
    auto id = call.args.id("id");
    if (!id)
        return std::unexpected(id.error());
    return undo_answer(*call.engine, db::delete_folder(*call.engine->db, *id));
}

}  // namespace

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
    table.emplace("idea.toApp", idea_to_app);
    table.emplace("folder.add", folder_add);
    table.emplace("folder.rename", folder_rename);
    table.emplace("folder.delete", folder_delete);
}

}  // namespace velmora::api
