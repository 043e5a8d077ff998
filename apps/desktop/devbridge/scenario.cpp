/*
 * Brings a data folder into a named starting state before the bridge opens it. Apart from the
 * fresh state, which leaves the folder alone, it opens a temporary engine on the folder, seeds it
 * mostly through the same dispatched calls a client would make, and lets go of it. The damaged
 * state then overwrites the start of the database file, so the seeding has to come first. Failures
 * travel as text, and an empty text means success.
 */
#include "scenario.hpp"

#include <fmt/format.h>

#include <fstream>

#include "fake_store.hpp"
#include "velmora/api/dispatch/dispatch.hpp"
#include "velmora/db/library/store_apps.hpp"
#include "velmora/engine/host/backups.hpp"
#include "velmora/engine/host/data_folder.hpp"
#include "velmora/engine/platform/battery.hpp"
#include "velmora/engine/start/open_engine.hpp"
#include "velmora/stores/http/secret_store.hpp"

namespace velmora::devbridge {

namespace {

using nlohmann::json;

std::string text_of(const engine::ApiError& e) {
    return fmt::format("{}: {} {}", e.code, e.message, e.detail.value_or(""));
}

// The seeding engine: nothing started, nothing reaches out.
engine::ApiResult<std::shared_ptr<engine::Engine>> open_quietly(
    const std::filesystem::path& data_folder) {
    engine::EngineEnvironment env;
    env.secrets = std::make_shared<stores::MemorySecretStore>();
    env.battery = std::make_shared<engine::FixedBattery>(false);
    // Names under .invalid are reserved never to resolve, so a stray request to the service finds
    // no host.
    env.service_url = "https://service.invalid";
    return engine::open_engine(data_folder, nullptr, nullptr, nullptr, env);
}

std::string seed(const std::shared_ptr<engine::Engine>& engine, std::string_view name) {
    // Puts the method's name in front of a failure, so that the text tells which seeding step went
    // wrong.
    auto call = [&](std::string_view method, json args) -> std::string {
        auto done = api::dispatch_call(engine, method, std::move(args));
        return done ? "" : fmt::format("{}: {}", method, text_of(done.error()));
    };
    if (name == "onboarded")
        return call("settings.set", {{"onboarded", true}});
    if (name == "existing" || name == "tracked") {
        core::AppInfo app;
        for (const auto& a : catalogue()) {
            if (a.name.starts_with("Calmly")) {
                app.key = a.key;
                app.name = a.name;
                app.developer = a.developer;
                app.icon = icon_address(a, 512);
            }
        }
        // The app row has to exist first, because product.add refers to it by the id it got here.
        auto saved = db::save_found_apps(*engine->db, {app});
        if (!saved || saved->empty())
            return "the app row could not be written";
        auto added = api::dispatch_call(
            engine, "product.add",
            {{"ios", saved->front().id}, {"countries", json::array({"us", "fr"})}});
        if (!added)
            return "product.add: " + text_of(added.error());
        // The two states share the product and part here: this one ends with the guide not done,
        // the other goes on to keywords and the onboarded flag.
        if (name == "existing")
            return "";
        if (auto failed = call("keywords.add", {{"product", (*added)["id"]},
                                                {"text", "breathing app, sleep timer"},
                                                {"countries", json::array({"us", "fr"})}});
            !failed.empty())
            return failed;
        return call("settings.set", {{"onboarded", true}});
    }
    if (name == "damaged") {
        // Made while the database is still whole; prepare_scenario overwrites the file after this
        // returns.
        auto made = engine::make_backup(*engine, "");
        return made ? "" : "backup: " + text_of(made.error());
    }
    return "";
}

}  // namespace

std::string prepare_scenario(const std::filesystem::path& data_folder, std::string_view name) {
    if (name != "fresh" && name != "onboarded" && name != "existing" && name != "tracked" &&
        name != "damaged")
        return fmt::format("unknown scenario \"{}\"", name);
    if (name == "fresh")
        return "";
    {
        // The block ends this function's hold on the engine before the database file is touched
        // below.
        auto opened = open_quietly(data_folder);
        if (!opened)
            return text_of(opened.error());
        if (auto failed = seed(*opened, name); !failed.empty())
            return failed;
    }
    if (name == "damaged") {
        const auto db = engine::database_path(data_folder);
        std::error_code ec;
        // SQLite keeps recent pages in the -wal file and could read them in place of the
        // overwritten ones.
        std::filesystem::remove(db.string() + "-wal", ec);
        std::filesystem::remove(db.string() + "-shm", ec);
        // Opening for both reading and writing keeps the content, so 512 bytes at the start change
        // and the rest stays. A missing file is not created and shows as a failed stream below.
        std::fstream file(db, std::ios::in | std::ios::out | std::ios::binary);
        const std::string garbage(512, '\x5a');
        file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
        if (!file)
            return "the data file could not be damaged";
    }
    return "";
}

}  // namespace velmora::devbridge
