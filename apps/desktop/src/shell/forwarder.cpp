// Engine events to the page: every event goes out as the app event "engine"; "notify" events also
// become desktop notifications and leave their product's page pending; the tray menu is rebuilt
// at a bounded pace.
#include "shell/forwarder.hpp"

#include <libnotify/notify.h>

#include "rules/tray_pacing.hpp"
#include "shell/main_thread.hpp"
#include "shell/shell.hpp"
#include "velmora/core/threads/thread.hpp"

namespace velmora::desktop {

void show_notification(const std::string& title, const std::string& body) {
    run_on_main([title, body] {
        if (!notify_is_initted() && !notify_init("Velmora"))
            return;
        NotifyNotification* n = notify_notification_new(title.c_str(), body.c_str(), nullptr);
        notify_notification_show(n, nullptr);
        g_object_unref(n);
    });
}

void forward_events(EventFeed& feed, const ForwarderSinks& sinks, const core::Clock& clock) {
    TrayPacing pacing(clock.monotonic());
    while (true) {
        EventWait got = feed.next(std::chrono::seconds(60));
        if (got.kind == EventWait::Kind::closed)
            return;
        nlohmann::json event;
        if (got.kind == EventWait::Kind::missed)
            event = {{"type", "library"}};
        if (got.kind == EventWait::Kind::event)
            event = std::move(got.event);
        std::optional<std::string> type;
        if (event.is_object()) {
            if (auto t = event.find("type"); t != event.end() && t->is_string())
                type = t->get<std::string>();
        }
        if (type == "notify") {
            if (auto page = notify_page(event))
                sinks.store_page(std::move(*page));
            auto text = [&](const char* key) {
                auto it = event.find(key);
                return it != event.end() && it->is_string() ? it->get<std::string>()
                                                            : std::string();
            };
            sinks.notify(text("title"), text("body"));
        }
        if (!event.is_null())
            sinks.emit(event);
        auto now = clock.monotonic();
        if (pacing.due(type, now) && sinks.has_tray()) {
            pacing.refreshed(now);
            sinks.refresh_tray();
        }
    }
}

core::Thread spawn_event_forwarder(std::shared_ptr<EngineLink> engine) {
    std::shared_ptr<EventFeed> feed = engine->subscribe();
    return core::Thread(core::kBackgroundStack, [engine, feed] {
        // The tray's first menu with the day's moves, once the start has settled. It is asked
        // to stop and joined when the forwarder ends, so it never runs past the engine's stop.
        core::Thread first_tray(core::kBackgroundStack, [](std::stop_token stop) {
            if (core::system_clock().sleep_for(std::chrono::seconds(2), stop))
                Shell::get().refresh_tray(true);
        });
        Shell& shell = Shell::get();
        ForwarderSinks sinks{
            [&](const nlohmann::json& e) { shell.emit_engine_event(e); },
            [](const std::string& title, const std::string& body) {
                show_notification(title, body);
            },
            [&](nlohmann::json page) {
                shell.next().store(std::move(page), std::chrono::steady_clock::now());
            },
            [&] { return shell.has_tray(); },
            [&] { shell.refresh_tray(true); },
        };
        forward_events(*feed, sinks, core::system_clock());
    });
}

}  // namespace velmora::desktop
