#include "velmora/engine/host/update_settings.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "velmora/db/foundation/settings_table.hpp"
#include "velmora/engine/host/engine_status.hpp"
#include "velmora/engine/host/normalize_settings.hpp"
#include "velmora/engine/host/secrets.hpp"
#include "velmora/stores/play/play_route.hpp"

namespace velmora::engine {

namespace {

// How the settings reader names a value that is not a map.
std::string patch_kind(const nlohmann::json& patch) {
    switch (patch.type()) {
        case nlohmann::json::value_t::null:
            return "null";
        case nlohmann::json::value_t::array:
            return "sequence";
        case nlohmann::json::value_t::string:
            return "string";
        case nlohmann::json::value_t::boolean:
            return "boolean";
        default:
            return "number";
    }
}

}  // namespace

void merge_json(nlohmann::ordered_json& target, const nlohmann::json& patch) {
    // Pairs of a target and the patch merged into it, walked without recursion. A target object
    // keeps its members in a vector; each object's members are found through a map of their
    // names built once and new members go at its end, so a merge costs what the patch and the
    // target hold. Children are taken only after their object has stopped growing, so the
    // addresses kept here stay valid.
    std::vector<std::pair<nlohmann::ordered_json*, const nlohmann::json*>> pending{
        {&target, &patch}};
    while (!pending.empty()) {
        auto [into, from] = pending.back();
        pending.pop_back();
        if (!into->is_object() || !from->is_object()) {
            *into = nlohmann::ordered_json(*from);
            continue;
        }
        using Members = nlohmann::ordered_json::object_t;
        // The vector under the map, by position (the map's own operator[] takes names).
        auto& members = static_cast<Members::Container&>(into->get_ref<Members&>());
        std::unordered_map<std::string_view, std::size_t> index;
        auto build_index = [&] {
            index.clear();
            index.reserve(members.size());
            for (std::size_t k = 0; k < members.size(); ++k) {
                index.emplace(members[k].first, k);
            }
        };
        build_index();
        // Room for every new member first, so the names the map sees do not move while members
        // are added (a vector that grows copies its members, names and values).
        std::size_t added = 0;
        for (auto it = from->begin(); it != from->end(); ++it) {
            added += index.contains(it.key()) ? 0 : 1;
        }
        if (added > 0 && members.size() + added > members.capacity()) {
            members.reserve(members.size() + added);
            build_index();
        }
        std::vector<std::pair<std::size_t, const nlohmann::json*>> children;
        children.reserve(from->size());
        for (auto it = from->begin(); it != from->end(); ++it) {
            std::size_t at = 0;
            if (auto found = index.find(it.key()); found != index.end()) {
                at = found->second;
            } else {
                // Appended to the vector itself: the map's own insert would look the name up
                // again among all members.
                at = members.size();
                members.emplace_back(it.key(), nullptr);
            }
            children.emplace_back(at, &it.value());
        }
        for (const auto& [at, value] : children) {
            pending.emplace_back(&members[at].second, value);
        }
    }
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

    // A patch changes members of the record; any other value (an array would read as the whole
    // record, in field order) is refused before it can replace the settings.
    if (!patch.is_object()) {
        return std::unexpected(json_error_to_api(JsonError{
            fmt::format("invalid type: {}, expected a map of settings", patch_kind(patch)), 0, 0}));
    }
    nlohmann::ordered_json merged = settings_to_value(settings_snapshot(engine));
    merge_json(merged, patch);
    auto read = settings_from_value(merged);
    if (!read) {
        return std::unexpected(json_error_to_api(read.error()));
    }
    Settings next = std::move(*read);
    // An empty folder is no folder: backups go to the data folder's "backups". A relative one
    // would depend on the folder the app happened to start in.
    if (next.backup_folder && next.backup_folder->empty()) {
        next.backup_folder.reset();
    }
    if (next.backup_folder && !std::filesystem::path(*next.backup_folder).is_absolute()) {
        return std::unexpected(json_error_to_api(JsonError{
            "backupFolder: the backup folder must be a full path, starting with /", 0, 0}));
    }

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
