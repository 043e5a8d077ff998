// Desktop notifications from the engine's "notify" events, received by a stand-in notification
// service on the suite's session bus.
#include <gio/gio.h>
#include <gmock/gmock.h>

#include <future>
#include <mutex>

#include "desktop/suite.hpp"

namespace velmora::desktop::suite {
namespace {

// The notification service of the desktop (org.freedesktop.Notifications) on the session bus,
// keeping every notification it is asked to show.
class FakeNotifications {
  public:
    // One call of Notify, reduced to the three fields the test compares; strings are copied
    // because the call's own arguments end with the call.
    struct Shown {
        std::string app;
        std::string summary;
        std::string body;
    };

    // Returns only after own() has run on the new thread, so owned() is settled and may be read
    // without the mutex. The thread is started in the body, when mutex_ and shown_, declared after
    // thread_, already exist.
    FakeNotifications() {
        context_ = g_main_context_new();
        loop_ = g_main_loop_new(context_, FALSE);
        std::promise<void> ready;
        thread_ = std::thread([this, &ready] {
            // GDBus delivers an object's calls to the context that is the thread's default when
            // the object is registered. The push must therefore come before own(), or on_call
            // would not run in this loop.
            g_main_context_push_thread_default(context_);
            own();
            ready.set_value();
            g_main_loop_run(loop_);
            g_main_context_pop_thread_default(context_);
        });
        ready.get_future().wait();
    }
    // The loop is stopped and the thread joined first, so no on_call can be using the members
    // while the object is unregistered and the references are dropped.
    ~FakeNotifications() {
        g_main_loop_quit(loop_);
        thread_.join();
        if (bus_ != nullptr) {
            // Zero means that no object was registered, which leaves nothing to take back.
            if (object_ != 0)
                g_dbus_connection_unregister_object(bus_, object_);
            g_object_unref(bus_);
        }
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }
    bool owned() const { return owned_; }
    // Hands out a copy made under the lock, because on_call may append from the loop's thread
    // while the test looks at its list.
    std::vector<Shown> shown() const {
        std::lock_guard lock(mutex_);
        return shown_;
    }

  private:
    // Registers the object first and asks for the name second, so a client that finds the name
    // also finds the object behind it. Without a bus it returns early and owned_ stays false,
    // which the test's first assertion catches.
    void own() {
        // GDBus checks incoming calls against this description before on_call sees them, so the
        // argument types here must agree with the format strings used there.
        static const char* xml =
            "<node><interface name='org.freedesktop.Notifications'>"
            "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
            "<arg type='s' direction='in'/><arg type='s' direction='in'/>"
            "<arg type='s' direction='in'/><arg type='as' direction='in'/>"
            "<arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
            "<arg type='u' direction='out'/></method>"
            "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
            "<method name='GetServerInformation'><arg type='s' direction='out'/>"
            "<arg type='s' direction='out'/><arg type='s' direction='out'/>"
            "<arg type='s' direction='out'/></method>"
            "<method name='CloseNotification'><arg type='u' direction='in'/></method>"
            "</interface></node>";
        bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (bus_ == nullptr)
            return;
        GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml, nullptr);
        static const GDBusInterfaceVTable vtable = {
            &FakeNotifications::on_call, nullptr, nullptr, {}};
        object_ =
            g_dbus_connection_register_object(bus_, "/org/freedesktop/Notifications",
                                              info->interfaces[0], &vtable, this, nullptr, nullptr);
        // The registration holds its own reference to the interface description, so the parsed
        // node can go.
        g_dbus_node_info_unref(info);
        GVariant* answer = g_dbus_connection_call_sync(
            bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", "org.freedesktop.Notifications", 4u),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (answer != nullptr) {
            guint32 result = 0;
            g_variant_get(answer, "(u)", &result);
            owned_ = result == 1;  // the primary owner
            g_variant_unref(answer);
        }
    }

    // Runs on the loop's thread. Each branch returns a value to the invocation, since the caller
    // waits for a reply.
    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                        const gchar* method, GVariant* parameters,
                        GDBusMethodInvocation* invocation, gpointer self_ptr) {
        auto* self = static_cast<FakeNotifications*>(self_ptr);
        const std::string name = method;
        if (name == "Notify") {
            const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
            guint32 replaces = 0;
            // The "&s" strings point into parameters and are not freed here; the null places skip
            // the actions, the hints and the timeout.
            g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary,
                          &body, nullptr, nullptr, nullptr);
            std::lock_guard lock(self->mutex_);
            self->shown_.push_back({app, summary, body});
            // The new length serves as the notification's id: the first one gets 1, the second 2,
            // and so an id is never 0.
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(u)", static_cast<guint32>(self->shown_.size())));
        } else if (name == "GetCapabilities") {
            const gchar* caps[] = {"body", nullptr};
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
        } else if (name == "GetServerInformation") {
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(ssss)", "fake", "velmora-suite", "1", "1.2"));
        } else {
            // CloseNotification is the one declared method left for this branch; null stands for
            // an empty reply, and the kept list does not change.
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }
    }

    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GDBusConnection* bus_ = nullptr;
    guint object_ = 0;
    bool owned_ = false;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<Shown> shown_;
};

class Notifications : public ::testing::Test {
  protected:
    // Reads the whole report again at each call, as the shell may have added lines since the last
    // one.
    std::vector<std::string> lines() {
        std::vector<std::string> out;
        std::istringstream in(read_file(report));
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }
    // Compares whole lines, so a line that is only partly written does not count and is found
    // complete on a later try.
    bool reported(const std::string& line) {
        return wait_until([&] {
            auto got = lines();
            return std::find(got.begin(), got.end(), line) != got.end();
        });
    }
    Home home;
    // Initialised from home, so it has to stay declared after it.
    std::filesystem::path report = home.path() / "report.txt";
};

// The service must own its name before the shell starts, or the event's notification could not
// reach it. The page's report and the service's list are then waited for separately, because they
// are filled by different processes.
TEST_F(Notifications, ANotifyEventBecomesOneDesktopNotification) {
    FakeNotifications notifications;
    ASSERT_TRUE(notifications.owned()) << "the suite's bus did not give the notification name";

    auto env = home.environment();
    env["VELMORA_TEST_REPORT"] = report.string();
    env["VELMORA_TEST_START"] = "velmora://app/index.html?steps=notify";
    Process shell(test_shell_path(), {}, env, artifact_folder() / "notifications-output.log");

    // The engine's "notify" event becomes one desktop notification and reaches the page.
    ASSERT_TRUE(reported("notify null")) << read_file(report);
    ASSERT_TRUE(wait_until([&] { return !notifications.shown().empty(); }));
    auto shown = notifications.shown();
    // Stops the test unless there is exactly one entry, which also makes shown[0] valid below.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].app, "Velmora");
    EXPECT_FALSE(shown[0].summary.empty());
    // The page gets the same event, whose title the notification shows.
    EXPECT_TRUE(wait_until([&] {
        for (const auto& l : lines()) {
            // Both parts must be in the same line: an event of another type with this title does
            // not count, nor does a notify event with another title.
            if (l.starts_with("event ") && l.find("\"type\":\"notify\"") != std::string::npos &&
                l.find("\"title\":\"" + shown[0].summary + "\"") != std::string::npos)
                return true;
        }
        return false;
    })) << read_file(report);

    shell.terminate();
}

}  // namespace
}  // namespace velmora::desktop::suite
