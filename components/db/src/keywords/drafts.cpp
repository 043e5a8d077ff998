/*
 * Stores a product's draft texts per store and language, with a history of versions beside them.
 * The drafts table holds the current text, one row for each product, store and language, while
 * draft_versions holds the copies kept on request and the suggestions. Fields are written as a
 * JSON object of texts and checked for that shape when read back. Suggestions go into the history
 * only, and their state is changed later through the id returned for them.
 */
#include "velmora/db/keywords/drafts.hpp"

#include <nlohmann/json.hpp>

#include "foundation/row_records.hpp"
#include "velmora/db/foundation/json_text.hpp"
#include "velmora/db/foundation/row_ids.hpp"

namespace velmora::db {

namespace {

// Accepts only an object whose values are all texts; a number, a null or a nested value fails the
// whole read instead of being dropped.
DbResult<DraftFields> read_fields(std::string_view text) {
    auto value = TRY(parse_json(text));
    if (!value.is_object())
        return std::unexpected(DbError::json("draft fields are not an object"));
    DraftFields fields;
    for (auto& [key, field] : value.items()) {
        if (!field.is_string())
            return std::unexpected(DbError::json("a draft field is not a text"));
        fields.emplace(key, field.get<std::string>());
    }
    return fields;
}

}  // namespace

DbResult<std::string> draft_fields_text(const DraftFields& fields) {
    // Starts as an object because a default json value is null: empty fields then still give
    // something read_fields accepts. The object keeps its keys sorted, so equal fields give equal
    // text, which store_draft relies on when it compares versions.
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, text] : fields)
        object[key] = text;
    return json_text(object);
}

DbResult<std::int64_t> store_draft(Db& db, std::int64_t product, core::Store store,
                                   std::string_view lang, const DraftFields& fields, bool keep) {
    auto text = TRY(draft_fields_text(fields));
    // Counts the bytes of the JSON text, so keys, quotes and escapes use up part of the limit.
    // Exactly 100000 still passes.
    if (text.size() > 100'000)
        return std::unexpected(DbError::invalid("That text is too long."));
    // One time serves the draft, the kept version and the return value, so the caller gets the
    // same saved_at that was stored.
    const std::int64_t now = db.clock().now_secs();
    const auto store_name = core::store_text(store);
    return write_transaction(db, [&](WriteTx& w) -> DbResult<std::int64_t> {
        auto existing = TRY(w.query_optional<std::int64_t>(
            "SELECT id FROM drafts WHERE product_id=?1 AND store=?2 AND lang=?3", product,
            store_name, lang));
        std::int64_t draft_id = 0;
        // An existing draft keeps its id; a new one is taken only when a row is to be inserted.
        // The lookup shares the transaction with the write that depends on it.
        if (existing) {
            draft_id = *existing;
        } else {
            auto row_id = new_row_id(w, "drafts");
            if (!row_id)
                return row_id;
            draft_id = *row_id;
        }
        TRY(
            w.run("INSERT INTO drafts (id,product_id,store,lang,fields,saved_at) VALUES "
                  "(?6,?1,?2,?3,?4,?5) ON CONFLICT "
                  "(product_id,store,lang) DO UPDATE SET "
                  "fields=excluded.fields,saved_at=excluded.saved_at",
                  product, store_name, lang, text, now, draft_id));
        if (keep) {
            auto newest = TRY(w.query_optional<std::string>(
                "SELECT fields FROM draft_versions WHERE product_id=?1 AND store=?2 AND lang=?3 "
                "AND state='saved' ORDER "
                "BY id DESC LIMIT 1",
                product, store_name, lang));
            // Only the newest saved version is compared, so a suggestion made in between does not
            // matter. With A as that version, keeping A again adds nothing and keeping B adds a
            // row.
            if (!newest || *newest != text) {
                auto version_id = new_row_id(w, "draft_versions");
                if (!version_id)
                    return version_id;
                TRY(
                    w.run("INSERT INTO draft_versions (id,product_id,store,lang,at,fields) VALUES "
                          "(?6,?1,?2,?3,?4,?5)",
                          product, store_name, lang, now, text, *version_id));
            }
        }
        return now;
    });
}

DbResult<Draft> read_draft(Db& db, std::int64_t product, core::Store store, std::string_view lang) {
    auto reader = read_connection(db);
    auto row = TRY(reader->query_optional<std::string, std::int64_t>(
        "SELECT fields,saved_at FROM drafts WHERE product_id=?1 AND store=?2 AND lang=?3", product,
        core::store_text(store), lang));
    // A draft that was not stored yet is no error: it comes back with no saved_at and no fields.
    Draft draft{store, std::string{lang}, std::nullopt, {}};
    if (row) {
        auto fields = TRY(read_fields(std::get<0>(*row)));
        draft.fields = std::move(fields);
        draft.saved_at = std::get<1>(*row);
    }
    return draft;
}

// Dismissed versions are left out before the limit applies, so up to 100 others come back, highest
// id first. A single version whose fields cannot be read fails the whole list.
DbResult<std::vector<DraftVersion>> draft_versions(Db& db, std::int64_t product, core::Store store,
                                                   std::string_view lang) {
    auto reader = read_connection(db);
    auto rows = TRY(reader->query_all<std::int64_t, std::int64_t, std::string, std::string,
                                      std::string, std::string>(
        "SELECT id,at,by,state,reason,fields FROM draft_versions WHERE product_id=?1 AND store=?2 "
        "AND lang=?3 AND "
        "state<>'dismissed' ORDER BY id DESC LIMIT 100",
        product, core::store_text(store), lang));
    std::vector<DraftVersion> versions;
    versions.reserve(rows.size());
    for (auto& [id, at, by, state, reason, text] : rows) {
        auto fields = TRY(read_fields(text));
        versions.push_back(DraftVersion{id, at, std::move(by), std::move(state), std::move(reason),
                                        std::move(fields)});
    }
    return versions;
}

DbResult<std::vector<std::pair<std::string, std::string>>> draft_langs(Db& db,
                                                                       std::int64_t product) {
    auto reader = read_connection(db);
    auto rows = TRY(reader->query_all<std::string, std::string>(
        "SELECT store,lang FROM drafts WHERE product_id=?1 ORDER BY saved_at DESC", product));
    return row_records<std::pair<std::string, std::string>>(std::move(rows));
}

// Leaves the draft itself as it is. The result is the id of the new version, not a time as in
// store_draft, and mark_draft_version takes that id.
DbResult<std::int64_t> suggest_draft(Db& db, std::int64_t product, core::Store store,
                                     std::string_view lang, const DraftFields& fields,
                                     std::string_view reason, std::string_view by) {
    auto text = TRY(draft_fields_text(fields));
    const std::int64_t now = db.clock().now_secs();
    return write_transaction(db, [&](WriteTx& w) -> DbResult<std::int64_t> {
        auto version_id = new_row_id(w, "draft_versions");
        if (!version_id)
            return version_id;
        return w.query_one<std::int64_t>(
            "INSERT INTO draft_versions (id,product_id,store,lang,at,by,state,reason,fields) "
            "VALUES (?8,?1,?2,?3,?4,?5,'suggested',?6,?7) RETURNING id",
            product, core::store_text(store), lang, now, by, reason, text, *version_id);
    });
}

DbResult<void> mark_draft_version(Db& db, std::int64_t version, std::string_view state) {
    // `saved` is refused here and the update skips rows in that state, so a saved version keeps
    // its state. Setting `suggested` on a dismissed version brings it back into the list of
    // draft_versions. An id that matches no row still counts as success.
    if (state != "used" && state != "dismissed" && state != "suggested")
        return std::unexpected(DbError::invalid("state"));
    return write_transaction(db, [&](WriteTx& w) -> DbResult<void> {
        TRY(w.run("UPDATE draft_versions SET state=?2 WHERE id=?1 AND state<>'saved'", version,
                  state));
        return {};
    });
}

}  // namespace velmora::db
