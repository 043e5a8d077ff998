#include "velmora/engine/host/update_settings.hpp"

#include "velmora/db/foundation/settings_table.hpp"
#include "velmora/engine/host/engine_status.hpp"
#include "velmora/engine/host/normalize_settings.hpp"
#include "velmora/engine/host/secrets.hpp"
#include "velmora/stores/play/play_route.hpp"

namespace velmora::engine {

void merge_json(nlohmann::ordered_json& target, const nlohmann::json& patch) {
    if (target.is_object() && patch.is_object()) {
        for (auto it = patch.begin(); it != patch.end(); ++it) {
            auto& member = target[it.key()];  // null when it was missing
            merge_json(member, it.value());
        }
        return;
    }
    target = nlohmann::ordered_json(patch);
}

void apply_play_route(Engine& engine) {
    if (!engine.store || !engine.secrets) {
        return;
    }
    const Settings s = settings_snapshot(engine);
    stores::apply_play_proxy(*engine.store, stores::PlaySettings{s.play_ranks, s.play_proxy},
                             *engine.secrets);
}

ApiResult<Settings> update_settings(Engine& engine, const nlohmann::json& patch) {
    std::lock_guard update(engine.settings_update_mutex);

    nlohmann::ordered_json merged = settings_to_value(settings_snapshot(engine));
    merge_json(merged, patch);
    auto read = settings_from_value(merged);
    if (!read) {
        return std::unexpected(json_error_to_api(read.error()));
    }
    Settings next = std::move(*read);

    // A proxy password goes with the other secrets before the record is stored; the old secret
    // comes back if the store then fails.
    std::optional<std::optional<std::string>> previous_secret;
    if (next.play_proxy) {
        if (auto split = stores::split_proxy_password(*next.play_proxy); split && split->password) {
            previous_secret = engine.secrets->read_secret(secret_entry::play_proxy);
            if (auto kept =
                    engine.secrets->write_secret(secret_entry::play_proxy, *split->password);
                !kept) {
                return std::unexpected(validation_error(kept.error()));
            }
            next.play_proxy = split->address;
        }
    }
    normalize_settings(next);

    const std::string text = stored_settings_text(next);
    auto stored = db::write_transaction(*engine.db, [&](db::WriteTx& writer) {
        return db::upsert_setting(writer, "settings", text);
    });
    if (!stored) {
        if (previous_secret) {
            if (*previous_secret) {
                (void)engine.secrets->write_secret(secret_entry::play_proxy, **previous_secret);
            } else {
                engine.secrets->delete_secret(secret_entry::play_proxy);
            }
        }
        return std::unexpected(db_error_to_api(stored.error()));
    }
    {
        std::unique_lock lock(engine.settings_mutex);
        engine.settings = next;
    }
    apply_play_route(engine);
    wake_workers(engine);
    emit_event(engine, events::settings());
    return next;
}

}  // namespace velmora::engine
