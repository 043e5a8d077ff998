#include "velmora/engine/host/update_settings.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "velmora/core/json/strict_json.hpp"
#include "velmora/db/foundation/settings_table.hpp"
#include "velmora/engine/host/engine_status.hpp"
#include "velmora/engine/host/normalize_settings.hpp"
#include "velmora/engine/host/secrets.hpp"
#include "velmora/stores/play/play_route.hpp"

namespace velmora::engine {

namespace {

// The settings reader's words for a patch that is not a map: "invalid type: sequence, expected
// struct Settings".
std::string not_a_map(const nlohmann::json& patch) {
    const std::string text = patch.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    auto read = core::detail::run_strict_json(
        text, [](core::StrictJsonReader& r) { r.wrong_value("struct Settings"); });
    return read ? std::string("expected struct Settings") : read.error().message;
}

// The deepest part of `folder` that is there, when it is no folder (links followed).
std::optional<std::string> file_in_the_way(const std::filesystem::path& folder) {
    for (std::filesystem::path part = folder; !part.empty(); part = part.parent_path()) {
        std::error_code ec;
        const auto status = std::filesystem::status(part, ec);
        if (std::filesystem::exists(status)) {
            if (std::filesystem::is_directory(status)) {
                return std::nullopt;
            }
            return part.string();
        }
        if (part == part.parent_path()) {
            break;
        }
    }
    return std::nullopt;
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
        return std::unexpected(json_error_to_api(JsonError{not_a_map(patch), 0, 0}));
    }
    nlohmann::ordered_json merged = settings_to_value(settings_snapshot(engine));
    merge_json(merged, patch);
    auto read = settings_from_value(merged);
    if (!read) {
        return std::unexpected(json_error_to_api(read.error()));
    }
    Settings next = std::move(*read);
    // A relative backup folder would depend on the folder the app happened to start in; it is
    // refused when the patch gives it (one stored before stays until it is changed, so other
    // settings still change). An empty one is no folder (see normalize_settings).
    if (next.backup_folder && !next.backup_folder->empty() && patch.contains("backupFolder")) {
        if (!std::filesystem::path(*next.backup_folder).is_absolute()) {
            return std::unexpected(json_error_to_api(JsonError{
                "backupFolder: the backup folder must be a full path, starting with /", 0, 0}));
        }
        // A file where the folder (or one of the folders above it) must be would make every
        // backup fail. A folder that is not there yet is made by the first backup.
        // The message names the file: the user sees it as it is.
        if (auto blocked = file_in_the_way(*next.backup_folder)) {
            return std::unexpected(validation_error(
                *blocked + " is a file, not a folder. Choose a folder for the backups."));
        }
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
                // Best effort: the storage failure is the one answered.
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
