#include "velmora/engine/start/open_engine.hpp"

#include <fmt/format.h>
#include <sodium.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <system_error>

#include "velmora/core/text/base64.hpp"
#include "velmora/db/foundation/backups.hpp"
#include "velmora/db/foundation/db_error.hpp"
#include "velmora/db/foundation/open.hpp"
#include "velmora/db/foundation/queue.hpp"
#include "velmora/db/foundation/settings_table.hpp"
#include "velmora/engine/checks/slowed.hpp"
#include "velmora/engine/host/data_folder.hpp"
#include "velmora/engine/host/data_folder_lock.hpp"
#include "velmora/engine/host/normalize_settings.hpp"
#include "velmora/engine/host/secrets.hpp"
#include "velmora/engine/platform/logging.hpp"
#include "velmora/engine/platform/secret_service.hpp"
#include "velmora/engine/service/service_client.hpp"
#include "velmora/engine/start/engine_secrets.hpp"
#include "velmora/stores/http/hosts.hpp"
#include "velmora/stores/http/http_client.hpp"
#include "velmora/stores/http/store_client.hpp"
#include "velmora/stores/read/store_source.hpp"

namespace velmora::engine {

namespace fs = std::filesystem;

namespace {

std::unexpected<ApiError> io_failure(std::error_code ec) {
    return std::unexpected(io_error_to_api(ec));
}

// Removes `path` when it is there; the error of a removal that failed.
std::error_code remove_if_present(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
    return ec;
}

std::optional<PublicKey> decode_public_key(std::string_view text) {
    auto bytes = core::base64_decode(text, core::Base64Form::url);
    if (!bytes || bytes->size() != 32) {
        return std::nullopt;
    }
    PublicKey key{};
    std::copy(bytes->begin(), bytes->end(), key.begin());
    // A point that is not on the curve cannot verify anything.
    unsigned char curve[32];
    if (crypto_sign_ed25519_pk_to_curve25519(curve, key.data()) != 0) {
        return std::nullopt;
    }
    return key;
}

Settings load_settings(db::Db& db) {
    auto stored = db::read_setting_text(db, "settings");
    Settings settings = default_settings();
    if (stored && *stored) {
        if (auto read = parse_settings(**stored)) {
            settings = std::move(*read);
        } else {
            log_target("velmora_engine")
                ->warn("settings: {}; the defaults are used until the next change",
                       read.error().message);
        }
    }
    normalize_settings(settings);
    return settings;
}

// What the user is told when the backup they chose could not be put in place.
std::string restore_failed_notice(const db::DbError& error, const fs::path& backup) {
    constexpr std::string_view kKept = " Your data is as it was.";
    std::string_view why;
    if (error.is(db::DbErrorKind::too_new)) {
        why = " because a newer Velmora made it";
    } else if (error.is(db::DbErrorKind::damaged) || error.is_damage()) {
        why = " because it is damaged";
    } else if (error.is_disk_full()) {
        why = " because the disk was full";
    } else if (std::error_code ec; !fs::exists(fs::symlink_status(backup, ec))) {
        why = " because it is not there any more";
    }
    return fmt::format("The backup could not be restored{}.{}", why, kKept);
}

}  // namespace

std::string_view engine_user_agent() {
    return stores::store_user_agent;
}

DeviceKey device_key_from_seed(const unsigned char* seed) {
    if (sodium_init() < 0) {
        // libsodium cannot fail to start on a supported system; nothing sensible remains.
        std::abort();
    }
    DeviceKey key;
    std::copy(seed, seed + 32, key.seed.begin());
    crypto_sign_seed_keypair(key.public_key.data(), key.secret_key.data(), key.seed.data());
    return key;
}

ApiResult<std::shared_ptr<Engine>> open_engine_with_store(const fs::path& data_dir,
                                                          EngineEnvironment env) {
    stores::StoreClientOptions options;
    options.clock = env.clock;
    auto client = stores::build_store_client(options);
    if (!client) {
        return std::unexpected(store_error_to_api(client.error()));
    }
    auto source = std::make_shared<stores::StoreSource>(*client, false);
    auto catch_up = std::make_shared<stores::StoreSource>(*client, true);
    return open_engine(data_dir, std::move(source), std::move(catch_up), *client, std::move(env));
}

ApiResult<std::shared_ptr<Engine>> open_engine(const fs::path& data_dir,
                                               std::shared_ptr<stores::Source> source,
                                               std::shared_ptr<stores::Source> catch_up_source,
                                               std::shared_ptr<stores::StoreClient> store,
                                               EngineEnvironment env) {
    std::error_code ec;
    // 1. The data folder.
    fs::create_directories(data_dir, ec);
    if (ec) {
        return io_failure(ec);
    }
    const fs::path db_path = database_path(data_dir);

    // One program at a time on the folder, from here for the engine's whole life: a second start
    // beside it would take the files the steps below move for its own, and a second engine would
    // take back the first one's running jobs.
    auto folder_lock = TRY(lock_data_folder(data_dir, env.folder_wait));

    // 2. A requested deletion of all data.
    const fs::path delete_marker = data_dir / "delete";
    if (fs::exists(fs::symlink_status(delete_marker, ec))) {
        for (const fs::path& file :
             {db_path, fs::path(db_path.string() + "-wal"), fs::path(db_path.string() + "-shm")}) {
            if (auto failed = remove_if_present(file)) {
                return io_failure(failed);
            }
        }
        // The copies kept beside the database (before an upgrade, of the files restores
        // replaced) hold the user's data too; the backups stay, as the user was told.
        TRY(from_db(db::remove_safety_copies(db_path.string())));
        if (auto failed = remove_if_present(delete_marker)) {
            return io_failure(failed);
        }
    }

    // 3. A requested restore. One cut off at an earlier start is finished first. A restore that
    // its check refuses or that fails before the backup takes the database's place drops its
    // marker and leaves the user's file, which this start opens, so that one bad backup is tried
    // once and never stands in the way of the user's own data; the user is told once the engine
    // runs. Only a restore cut off leaves work for the next start.
    const fs::path restore_marker = data_dir / "restore";
    TRY(from_db(db::finish_restore(db_path.string(), restore_marker.string())));
    std::optional<std::string> start_notice;
    {
        std::ifstream in(restore_marker, std::ios::binary);
        if (in) {
            std::string backup((std::istreambuf_iterator<char>(in)), {});
            const bool read_ok = !in.bad();
            in.close();
            if (read_ok) {
                auto restored =
                    db::restore_backup(backup, db_path.string(), restore_marker.string());
                if (!restored) {
                    if (auto failed = remove_if_present(restore_marker)) {
                        return io_failure(failed);
                    }
                    log_target("velmora_engine")
                        ->error("restore: {}: {}", backup, db::db_error_debug(restored.error()));
                    start_notice = restore_failed_notice(restored.error(), backup);
                }
            }
        }
    }

    // 4-14. The database: parent folder, integrity check, WAL, upgrade, readers, queue reset.
    fs::create_directories(db_path.parent_path(), ec);
    if (ec) {
        return io_failure(ec);
    }
    db::OpenOptions db_options;
    db_options.clock = env.clock;
    auto opened = db::open_db(db_path.string(), db_options);
    if (!opened) {
        ApiError error = db_error_to_api(opened.error());
        // SQLite only says that it cannot open or write the file; the folder is the reason.
        if (error.code == api_code::internal && ::access(data_dir.c_str(), W_OK) != 0) {
            error.detail = fmt::format("the data folder {} cannot be written", data_dir.string());
        }
        return std::unexpected(std::move(error));
    }

    auto engine = std::make_shared<Engine>();
    engine->folder_lock = std::move(folder_lock);
    engine->start_notice = std::move(start_notice);
    engine->db = std::move(*opened);
    engine->clock = env.clock;
    engine->data_dir = data_dir;
    engine->store = std::move(store);
    engine->source = std::move(source);
    engine->catch_up_source = std::move(catch_up_source);
    engine->secrets = env.secrets ? env.secrets : system_secret_store();
    engine->battery = env.battery ? env.battery : std::make_shared<SysfsBattery>();

    // 15. Settings.
    engine->settings = load_settings(*engine->db);

    // 17. The online-service client.
    for (std::size_t i = 0; i < 2; ++i) {
        engine->server_keys[i] = decode_public_key(kServerKeyTexts[i]);
    }
    engine->service_url =
        env.service_url.empty() ? "https://" + std::string(stores::service_host) : env.service_url;
    stores::HttpOptions http;
    if (env.service_http) {
        http = *env.service_http;
    } else {
        http.user_agent = std::string(engine_user_agent());
        http.connect_timeout = std::chrono::seconds(10);
        http.total_timeout = std::chrono::seconds(30);
    }
    {
        // Every request to the online service goes through this one client, signed with the
        // device key; the server clock offset lives in it, in memory only.
        ServiceHttpOptions service_http;
        service_http.user_agent = http.user_agent.empty() ? service_user_agent() : http.user_agent;
        service_http.connect_timeout = http.connect_timeout;
        service_http.total_timeout = http.total_timeout;
        service_http.test_transport = http.test_transport;
        if (auto transport = make_service_http(std::move(service_http))) {
            engine->service = std::make_shared<ServiceClient>(ServiceClientOptions{
                engine->service_url, std::move(*transport), engine->clock, engine->server_keys[0]});
        } else {
            log_target("velmora_engine")->error("service client: {}", transport.error());
        }
    }

    // 16. Secrets, once the service client they sign with is there: waited for, unless the
    // keyring asks the user first (they then come in once the user has answered).
    take_engine_secrets(*engine);

    // 18. Run-time state kept across restarts.
    if (auto paused = db::read_setting_json(*engine->db, "paused");
        paused && paused->is_boolean()) {
        engine->paused.store(paused->get<bool>());
    }
    if (auto slowed = db::read_setting_text(*engine->db, "slowed"); slowed && *slowed) {
        engine->slowed = parse_slowed_map(**slowed);
    }

    // 19. Whether the newest run is still going.
    auto run = TRY(from_db(db::run_status(*engine->db)));
    engine->run_active.store(run.running);
    return engine;
}

}  // namespace velmora::engine
