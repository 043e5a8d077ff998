// A Secret Service that cannot be used, on the suite's private session bus: it owns the
// service's name and either never answers a call (as a service does while its prompt for a new
// keyring's password waits for the user) or refuses every call. It says "ready" on standard
// output once it owns the name, and runs until it is ended.
#include <gio/gio.h>

#include <cstdio>
#include <cstring>

namespace {

// Every call that comes is dropped: no answer ever comes.
GDBusMessage* drop_calls(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
    if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
        g_object_unref(message);
        return nullptr;
    }
    return message;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 ||
        (std::strcmp(argv[1], "silent") != 0 && std::strcmp(argv[1], "refusing") != 0)) {
        std::fprintf(stderr, "usage: %s silent|refusing\n", argv[0]);
        return 2;
    }
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        std::fprintf(stderr, "no session bus: %s\n", error->message);
        return 1;
    }
    // Refusing: the bus connection answers every call with "no such object" by itself.
    if (std::strcmp(argv[1], "silent") == 0)
        g_dbus_connection_add_filter(bus, drop_calls, nullptr, nullptr);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_bus_own_name_on_connection(
        bus, "org.freedesktop.secrets", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer) {
            std::puts("ready");
            std::fflush(stdout);
        },
        [](GDBusConnection*, const gchar*, gpointer loop) {
            std::fputs("the name could not be owned\n", stderr);
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
        },
        loop, nullptr);
    g_main_loop_run(loop);
    return 1;
}
