// The desktop services the page reaches through the shell, answered as a user would: the file
// dialogs (save with the cleaned proposed name and one byte-order mark, open with decoding,
// cancel) and desktop notifications from the engine's "notify" events, received by a stand-in
// notification service on the suite's session bus.
#include <gio/gio.h>
#include <gmock/gmock.h>

#include <future>
#include <mutex>

#include "desktop/suite.hpp"

namespace velmora::desktop::suite {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

// The notification service of the desktop (org.freedesktop.Notifications) on the session bus,
// keeping every notification it is asked to show.
class FakeNotifications {
  public:
    struct Shown {
        std::string app;
        std::string summary;
        std::string body;
    };

    FakeNotifications() {
        context_ = g_main_context_new();
        loop_ = g_main_loop_new(context_, FALSE);
        std::promise<void> ready;
        thread_ = std::thread([this, &ready] {
            g_main_context_push_thread_default(context_);
            own();
            ready.set_value();
            g_main_loop_run(loop_);
            g_main_context_pop_thread_default(context_);
        });
        ready.get_future().wait();
    }
    ~FakeNotifications() {
        g_main_loop_quit(loop_);
        thread_.join();
        if (bus_ != nullptr) {
            if (object_ != 0)
                g_dbus_connection_unregister_object(bus_, object_);
            g_object_unref(bus_);
        }
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }
    bool owned() const { return owned_; }
    std::vector<Shown> shown() const {
        std::lock_guard lock(mutex_);
        return shown_;
    }

  private:
    void own() {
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

    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                        const gchar* method, GVariant* parameters,
                        GDBusMethodInvocation* invocation, gpointer self_ptr) {
        auto* self = static_cast<FakeNotifications*>(self_ptr);
        const std::string name = method;
        if (name == "Notify") {
            const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
            guint32 replaces = 0;
            g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary,
                          &body, nullptr, nullptr, nullptr);
            std::lock_guard lock(self->mutex_);
            self->shown_.push_back({app, summary, body});
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(u)", static_cast<guint32>(self->shown_.size())));
        } else if (name == "GetCapabilities") {
            const gchar* caps[] = {"body", nullptr};
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
        } else if (name == "GetServerInformation") {
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(ssss)", "fake", "velmora-suite", "1", "1.2"));
        } else {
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

// The visible file dialogs: windows without a title of their own, which GTK names after the
// program.
std::vector<std::string> dialog_windows() {
    std::istringstream in(
        run_command("xdotool search --onlyvisible --name '^velmora_test_shell$' 2>/dev/null"));
    std::vector<std::string> ids;
    for (std::string id; std::getline(in, id);) {
        if (!id.empty() && window_geometry(id).width > 200)
            ids.push_back(id);
    }
    return ids;
}

class Dialogs : public ::testing::Test {
  protected:
    std::vector<std::string> lines() {
        std::vector<std::string> out;
        std::istringstream in(read_file(report));
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }
    bool reported(const std::string& line) {
        return wait_until([&] {
            auto got = lines();
            return std::find(got.begin(), got.end(), line) != got.end();
        });
    }
    // The report line that starts with `prefix` and is not the step's "asking" (waits for it).
    std::string line_of(const std::string& prefix) {
        std::string found;
        wait_until([&] {
            for (const auto& l : lines()) {
                if (l.starts_with(prefix) && !l.ends_with(" asking"))
                    found = l;
            }
            return !found.empty();
        });
        return found;
    }
    // Waits for the file dialog and types into it as the user does: `keys` (xdotool key names),
    // then `text`, then `finish`. Keys that arrive before the dialog has taken the focus in are
    // lost, so a dialog still open after a few seconds gets `finish` again, then `retry_keys`,
    // `retry_text` and `finish`.
    void answer_dialog(const std::string& shot, const std::string& keys, const std::string& text,
                       const std::string& retry_keys, const std::string& retry_text,
                       const std::string& finish) {
        // Each dialog is a window of its own: wait for one that was not answered before.
        std::string id;
        ASSERT_TRUE(wait_until([&] {
            for (const auto& d : dialog_windows()) {
                if (std::find(answered_.begin(), answered_.end(), d) == answered_.end())
                    id = d;
            }
            return !id.empty();
        })) << "no file dialog appeared";
        answered_.push_back(id);
        auto open = [&] {
            auto now = dialog_windows();
            return std::find(now.begin(), now.end(), id) != now.end();
        };
        screenshot_when_drawn(shot);
        for (int attempt = 0; attempt < 5; ++attempt) {
            run_command("xdotool windowfocus --sync " + id + " 2>/dev/null; sleep 0.5");
            // The second time only the last key again: a completion popup may have taken it.
            const std::string none;
            const std::string& k = attempt == 0 ? keys : attempt == 1 ? none : retry_keys;
            const std::string& t = attempt == 0 ? text : attempt == 1 ? none : retry_text;
            if (!k.empty())
                run_command("xdotool key --delay 50 " + k + "; sleep 0.3");
            if (!t.empty())
                run_command("xdotool type --delay 40 '" + t + "'");
            run_command("sleep 0.3; xdotool key --delay 50 " + finish);
            if (wait_until([&] { return !open(); }, std::chrono::seconds(5)))
                return;
        }
        FAIL() << "the dialog stayed open";
    }

    std::vector<std::string> answered_;
    Home home;
    std::filesystem::path report = home.path() / "report.txt";
};

TEST_F(Dialogs, FileDialogsAndNotificationsAsTheUserAnswersThem) {
    FakeNotifications notifications;
    ASSERT_TRUE(notifications.owned()) << "the suite's bus did not give the notification name";
    auto folder = home.path() / "files";
    std::filesystem::create_directories(folder);
    // A spreadsheet's UTF-16 export.
    std::ofstream(folder / "words.csv", std::ios::binary)
        << std::string("\xFF\xFEk\0,\0\xE9\0\n\0", 10);

    auto env = home.environment();
    env["VELMORA_TEST_REPORT"] = report.string();
    env["VELMORA_TEST_START"] = "velmora://app/index.html?steps=notify,save,open,save";
    Process shell(test_shell_path(), {}, env, artifact_folder() / "dialogs-output.log");

    // The engine's "notify" event becomes one desktop notification and reaches the page.
    ASSERT_TRUE(reported("notify null")) << read_file(report);
    ASSERT_TRUE(wait_until([&] { return !notifications.shown().empty(); }));
    auto shown = notifications.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].app, "Velmora");
    EXPECT_FALSE(shown[0].summary.empty());
    EXPECT_TRUE(wait_until([&] {
        for (const auto& l : lines()) {
            if (l.starts_with("event ") && l.find("\"type\":\"notify\"") != std::string::npos)
                return true;
        }
        return false;
    })) << "the page did not get the notify event";

    // Save: the proposed name is cleaned; the user puts the folder before it.
    ASSERT_TRUE(reported("save asking"));
    answer_dialog("dialog-save", "Home", folder.string() + "/", "ctrl+a",
                  (folder / "a-b-c.csv").string(), "Return");
    const auto saved = folder / "a-b-c.csv";
    EXPECT_EQ(line_of("save "), "save \"" + saved.string() + "\"") << read_file(report);
    EXPECT_EQ(read_file(saved), "\xEF\xBB\xBFk,v");

    // Open: the chosen file's text, decoded.
    ASSERT_TRUE(reported("open asking"));
    // Ctrl+L opens the location entry.
    answer_dialog("dialog-open", "ctrl+l", (folder / "words.csv").string(), "ctrl+l ctrl+a",
                  (folder / "words.csv").string(), "Return");
    EXPECT_EQ(line_of("open "), "open {\"name\":\"words.csv\",\"text\":\"k,\u00e9\\n\"}")
        << read_file(report);

    // A cancelled dialog answers null.
    ASSERT_TRUE(wait_until([&] {
        auto got = lines();
        return std::count(got.begin(), got.end(), "save asking") == 2;
    })) << read_file(report);
    answer_dialog("dialog-cancel", "", "", "", "", "Escape");
    ASSERT_TRUE(reported("steps done")) << read_file(report);
    auto got = lines();
    EXPECT_EQ(std::count(got.begin(), got.end(), "save null"), 1) << read_file(report);
    shell.terminate();
}

}  // namespace
}  // namespace velmora::desktop::suite
