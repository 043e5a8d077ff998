// Engine events to the page: every event goes out as the app event "engine"; "notify" events also
// become desktop notifications and leave their product's page pending; the tray menu is rebuilt
// at a bounded pace.
#include <libnotify/notify.h>

#include <thread>

#include "rules/tray_pacing.hpp"
#include "shell/main_thread.hpp"
#include "shell/shell.hpp"

namespace velmora::desktop {

void show_notification(const std::string& title, const std::string& body) {
    run_on_main([title, body] {
        if (!notify_is_initted() && !notify_init("Velmora")) return;
        NotifyNotification* n = notify_notification_new(title.c_str(), body.c_str(), nullptr);
        notify_notification_show(n, nullptr);
        g_object_unref(n);
    });
}

void spawn_event_forwarder(std::shared_ptr<EngineLink> engine) {
    std::shared_ptr<EventFeed> feed = engine->subscribe();
    std::thread([engine, feed] {
        Shell& shell = Shell::get();
        TrayPacing pacing(std::chrono::steady_clock::now());
        std::thread([] {
            std::this_thread::sleep_for(std::chrono::seconds(2));
            Shell::get().refresh_tray(true);
        }).detach();
        while (true) {
            EventWait got = feed->next(std::chrono::seconds(60));
            if (got.kind == EventWait::Kind::closed) return;
            nlohmann::json event;
            if (got.kind == EventWait::Kind::missed) event = {{"type", "library"}};
            if (got.kind == EventWait::Kind::event) event = std::move(got.event);
            std::optional<std::string> type;
            if (event.is_object()) {
                if (auto t = event.find("type"); t != event.end() && t->is_string()) type = t->get<std::string>();
            }
            if (type == "notify") {
                if (auto page = notify_page(event)) shell.next().store(*page, std::chrono::steady_clock::now());
                auto text = [&](const char* key) {
                    auto it = event.find(key);
                    return it != event.end() && it->is_string() ? it->get<std::string>() : std::string();
                };
                show_notification(text("title"), text("body"));
            }
            if (!event.is_null()) shell.emit_engine_event(event);
            auto now = std::chrono::steady_clock::now();
            if (shell.has_tray() && pacing.due(type, now)) {
                pacing.refreshed(now);
                shell.refresh_tray(true);
            }
        }
    }).detach();
}

}  // namespace velmora::desktop
