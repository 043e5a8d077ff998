// The store-text workshop: reading and saving drafts with their versions, marking suggested
// versions, and measuring texts against the store's limits and the tracked keywords.
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "dispatch/operation_table.hpp"
#include "ops/op_support.hpp"
#include "velmora/api/records/records.hpp"
#include "velmora/core/pages/store_texts.hpp"
#include "velmora/db/keywords/drafts.hpp"
#include "velmora/db/library/library.hpp"

namespace velmora::api {
namespace {

using engine::ApiResult;
using nlohmann::json;

// The argument `name`: an object whose every value is a text (a value of another kind fails the
// whole argument).
ApiResult<db::DraftFields> fields_argument(const Args& args, std::string_view name) {
    const auto& value = args.raw(name);
    // Checked before the loop because items() walks an array too, with the index as key, so a list
    // of texts would otherwise pass as fields named "0", "1" and so on.
    if (!value.is_object())
        return std::unexpected(argument_error(
            name, fmt::format("invalid type: {}, expected a map", json_value_kind(value))));
    db::DraftFields fields;
    for (const auto& [key, text] : value.items()) {
        if (!text.is_string())
            return std::unexpected(argument_error(
                name, fmt::format("invalid type: {}, expected a string", json_value_kind(text))));
        // Borrowed, not copied: get_ref throws on a value of another kind, so it relies on the
        // string check above.
        const auto& bytes = text.get_ref<const std::string&>();
        // The limit holds for each text alone and counts bytes, so a letter that takes two bytes
        // in UTF-8 counts twice. A text of exactly kMaxTextBytes still passes.
        if (bytes.size() > kMaxTextBytes)
            return std::unexpected(engine::validation_error("That text is too long."));
        fields.emplace(key, bytes);
    }
    return fields;
}

// Starting from an object makes a draft without fields answer {} and not null.
json fields_json(const db::DraftFields& fields) {
    json out = json::object();
    for (const auto& [key, text] : fields)
        out[key] = text;
    return out;
}

// Joins three reads into one answer: the current draft, its saved versions and the languages of
// the product's drafts. The first read that fails ends the call with its error, so a partial
// answer is never sent.
ApiResult<json> draft(Call& call) {
    auto& db = *call.engine->db;
    auto product = TRY(call.args.id("product"));
    auto store = TRY(call.args.store());
    auto lang = TRY(call.args.text("lang"));
    auto current = TRY(from_db(db::read_draft(db, product, store, lang)));
    auto versions = TRY(from_db(db::draft_versions(db, product, store, lang)));
    auto langs = TRY(from_db(db::draft_langs(db, product)));
    // An explicit array, so that a draft without versions answers [] and not null.
    json version_list = json::array();
    for (const auto& version : versions)
        version_list.push_back(json{{"id", version.id},
                                    {"at", version.at},
                                    {"by", version.by},
                                    {"state", version.state},
                                    {"reason", version.reason},
                                    {"fields", fields_json(version.fields)}});
    json lang_list = json::array();
    // Each entry is a two-element array, store first and then language. The list was read by
    // product alone, so it is not narrowed to the store and language asked for.
    for (const auto& [store_text, language] : langs)
        lang_list.push_back(json::array({store_text, language}));
    return json{{"draft",
                 {{"store", store_json(store)},
                  {"lang", lang},
                  {"fields", fields_json(current.fields)},
                  {"savedAt", optional_json(current.saved_at)}}},
                {"versions", std::move(version_list)},
                {"langs", std::move(lang_list)}};
}

// All arguments are read before the database is touched, so a bad one is refused with nothing
// saved.
ApiResult<json> draft_save(Call& call) {
    auto& db = *call.engine->db;
    auto product = TRY(call.args.id("product"));
    auto store = TRY(call.args.store());
    auto lang = TRY(call.args.text("lang"));
    auto fields = TRY(fields_argument(call.args, "fields"));
    auto keep = TRY(call.args.optional_boolean("keep"));
    // An unknown product is told as such before anything is written.
    TRY(from_db(db::get_product(db, product)));
    // Leaving out "keep" means the same as sending false.
    auto saved_at =
        TRY(from_db(db::store_draft(db, product, store, lang, fields, keep.value_or(false))));
    return json{{"savedAt", saved_at}};
}

// The state is handed on as the text it came as; this step checks only that the argument can be
// read, and any error from storage becomes the answer.
ApiResult<json> draft_mark(Call& call) {
    auto id = TRY(call.args.id("id"));
    auto state = TRY(call.args.text("state"));
    TRY(from_db(db::mark_draft_version(*call.engine->db, id, state)));
    // A success whose value is JSON null, not a missing answer.
    return nullptr;
}

// Works from the arguments alone and reads no database, so a text can be measured while it is
// being typed, before any draft is saved. The caller supplies the tracked keywords too.
ApiResult<json> copy_check(Call& call) {
    auto store = TRY(call.args.store());
    auto fields = TRY(fields_argument(call.args, "fields"));
    auto tracked = TRY(call.args.texts("tracked"));
    auto check = core::check_store_texts(store, fields, tracked);
    json field_list = json::array();
    for (const auto& field : check.fields)
        field_list.push_back(json{{"id", field.id},
                                  {"length", field.length},
                                  {"limit", field.limit},
                                  {"over", field.over}});
    json repeats = json::array();
    for (const auto& repeat : check.repeats)
        repeats.push_back(json{{"word", repeat.word}, {"fields", repeat.fields}});
    return json{{"fields", std::move(field_list)},
                {"repeats", std::move(repeats)},
                {"covered", check.covered},
                {"missing", check.missing}};
}

}  // namespace

// The handlers have internal linkage, so other code reaches them through these table entries.
// Renaming a key changes the operation's name for its callers.
void add_draft_operations(OperationTable& table) {
    table.emplace("draft", draft);
    table.emplace("draft.save", draft_save);
    table.emplace("draft.mark", draft_mark);
    table.emplace("copy.check", copy_check);
}

}  // namespace velmora::api
