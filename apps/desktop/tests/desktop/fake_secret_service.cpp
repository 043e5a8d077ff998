// A Secret Service on the suite's private session bus, for the starts on a desktop whose keyring
// cannot be used at once. It owns the service's name and, by its argument:
// - "silent": never answers a call (as a service that hangs);
// - "refusing": refuses every call;
// - "prompting SECONDS": a service without a keyring yet, whose first store asks the user to
//   choose the new keyring's password (a prompt, as GNOME Keyring puts up "Choose password for
//   new keyring"), answered SECONDS after it shows; then it keeps the secrets it is given, in
//   memory, for as long as it runs.
// It says "ready" on standard output once it owns the name, and one line for each thing that
// happens ("prompt shown", "prompt answered", "stored ai-token", "read ai-token"); it runs until
// it is ended.
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Every call that comes is dropped: no answer ever comes.
GDBusMessage* drop_calls(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
    // Only incoming method calls are dropped. The bus's replies and signals still pass, so the
    // service can request its name and learn that it has it. A filter owns the message it is
    // given: returning null means dropping it, so the reference must be released here.
    if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
        g_object_unref(message);
        return nullptr;
    }
    return message;
}

// Each line is flushed at once, because standard output sent to a file is otherwise held back in a
// buffer: a test polling the log would miss "ready", and ending the process would lose whatever
// was still buffered.
void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// GDBus checks incoming calls against these declarations and itself answers a method that is not
// declared or has arguments of the wrong types. The handlers below therefore unpack the parameters
// without checking them, and their last branches take the methods left over. A method added here
// needs its own branch in the handler, or it falls into that last one.
constexpr const char* kInterfaces = R"XML(
<node>
  <interface name="org.freedesktop.Secret.Service">
    <method name="OpenSession">
      <arg type="s" name="algorithm" direction="in"/>
      <arg type="v" name="input" direction="in"/>
      <arg type="v" name="output" direction="out"/>
      <arg type="o" name="result" direction="out"/>
    </method>
    <method name="CreateCollection">
      <arg type="a{sv}" name="properties" direction="in"/>
      <arg type="s" name="alias" direction="in"/>
      <arg type="o" name="collection" direction="out"/>
      <arg type="o" name="prompt" direction="out"/>
    </method>
    <method name="SearchItems">
      <arg type="a{ss}" name="attributes" direction="in"/>
      <arg type="ao" name="unlocked" direction="out"/>
      <arg type="ao" name="locked" direction="out"/>
    </method>
    <method name="Unlock">
      <arg type="ao" name="objects" direction="in"/>
      <arg type="ao" name="unlocked" direction="out"/>
      <arg type="o" name="prompt" direction="out"/>
    </method>
    <method name="Lock">
      <arg type="ao" name="objects" direction="in"/>
      <arg type="ao" name="locked" direction="out"/>
      <arg type="o" name="Prompt" direction="out"/>
    </method>
    <method name="GetSecrets">
      <arg type="ao" name="items" direction="in"/>
      <arg type="o" name="session" direction="in"/>
      <arg type="a{o(oayays)}" name="secrets" direction="out"/>
    </method>
    <method name="ReadAlias">
      <arg type="s" name="name" direction="in"/>
      <arg type="o" name="collection" direction="out"/>
    </method>
    <method name="SetAlias">
      <arg type="s" name="name" direction="in"/>
      <arg type="o" name="collection" direction="in"/>
    </method>
    <property name="Collections" type="ao" access="read"/>
  </interface>
  <interface name="org.freedesktop.Secret.Collection">
    <method name="CreateItem">
      <arg type="a{sv}" name="properties" direction="in"/>
      <arg type="(oayays)" name="secret" direction="in"/>
      <arg type="b" name="replace" direction="in"/>
      <arg type="o" name="item" direction="out"/>
      <arg type="o" name="prompt" direction="out"/>
    </method>
    <method name="SearchItems">
      <arg type="a{ss}" name="attributes" direction="in"/>
      <arg type="ao" name="results" direction="out"/>
    </method>
    <method name="Delete">
      <arg type="o" name="prompt" direction="out"/>
    </method>
    <property name="Items" type="ao" access="read"/>
    <property name="Label" type="s" access="readwrite"/>
    <property name="Locked" type="b" access="read"/>
    <property name="Created" type="t" access="read"/>
    <property name="Modified" type="t" access="read"/>
  </interface>
  <interface name="org.freedesktop.Secret.Item">
    <method name="GetSecret">
      <arg type="o" name="session" direction="in"/>
      <arg type="(oayays)" name="secret" direction="out"/>
    </method>
    <method name="SetSecret">
      <arg type="(oayays)" name="secret" direction="in"/>
    </method>
    <method name="Delete">
      <arg type="o" name="Prompt" direction="out"/>
    </method>
    <property name="Locked" type="b" access="read"/>
    <property name="Attributes" type="a{ss}" access="readwrite"/>
    <property name="Label" type="s" access="readwrite"/>
    <property name="Created" type="t" access="read"/>
    <property name="Modified" type="t" access="read"/>
  </interface>
  <interface name="org.freedesktop.Secret.Session">
    <method name="Close"/>
  </interface>
  <interface name="org.freedesktop.Secret.Prompt">
    <method name="Prompt">
      <arg type="s" name="window-id" direction="in"/>
    </method>
    <method name="Dismiss"/>
    <signal name="Completed">
      <arg type="b" name="dismissed"/>
      <arg type="v" name="result"/>
    </signal>
  </interface>
</node>)XML";

// The service and prompt objects are registered when the program starts; the collection is not
// reachable until make_collection registers it under both its own path and the alias path.
constexpr const char* kServicePath = "/org/freedesktop/secrets";
constexpr const char* kCollectionPath = "/org/freedesktop/secrets/collection/login";
constexpr const char* kAliasPath = "/org/freedesktop/secrets/aliases/default";
constexpr const char* kPromptPath = "/org/freedesktop/secrets/prompt/p1";

// One stored secret. The path is fixed when the item is made and is how calls find it again; the
// secret is held as raw bytes in a string, so zero bytes in it are kept.
struct Item {
    std::string path;
    std::string label;
    std::map<std::string, std::string> attributes;
    std::string secret;
    std::string content_type;
};

// The state of the "prompting" service. GDBus runs the handlers, and GLib the prompt's timer, on
// the main loop, one after another, so nothing here needs a lock.
struct Keyring {
    GDBusConnection* bus = nullptr;
    GDBusNodeInfo* node = nullptr;
    unsigned prompt_seconds = 10;
    // Goes from false to true once, in make_collection, and never back. CreateCollection,
    // ReadAlias and the Collections property all answer by it.
    bool collection = false;  // the default keyring has been made
    std::vector<Item> items;
    // Both counters only go up, so a path is not given out twice, even after an item has been
    // deleted; registering a second object on a path and interface already in use would fail.
    int sessions = 0;
    int made_items = 0;
};

// The handlers are registered without user data and reach their state through this one object. In
// the other two modes no handler is registered and it stays at its defaults.
Keyring keyring;

// The result belongs to keyring.node, which must be parsed before the first call and is kept for
// the whole run.
GDBusInterfaceInfo* interface(const char* name) {
    return g_dbus_node_info_lookup_interface(keyring.node, name);
}

// The "&s" format lends pointers into the dictionary's own data instead of copying. The map makes
// the copies, so callers may release the dictionary as soon as this returns.
std::map<std::string, std::string> read_attributes(GVariant* dict) {
    std::map<std::string, std::string> out;
    GVariantIter iter;
    g_variant_iter_init(&iter, dict);
    const gchar* key = nullptr;
    const gchar* value = nullptr;
    while (g_variant_iter_next(&iter, "{&s&s}", &key, &value))
        out[key] = value;
    return out;
}

// An item matches when it has every wanted pair; further attributes it carries do not matter. An
// item with account=device and one more attribute is found by account=device alone, and an empty
// search finds every item.
bool matches(const Item& item, const std::map<std::string, std::string>& wanted) {
    for (const auto& [key, value] : wanted) {
        auto it = item.attributes.find(key);
        if (it == item.attributes.end() || it->second != value)
            return false;
    }
    return true;
}

// Naming the type "ao" up front lets an empty list become a valid empty array, which an untyped
// builder could not infer. The result is a floating reference, which the "@ao" in a caller's
// format takes over.
GVariant* paths(const std::vector<std::string>& list) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("ao"));
    for (const auto& p : list)
        g_variant_builder_add(&builder, "o", p.c_str());
    return g_variant_builder_end(&builder);
}

// The item's secret, as sent in `session` (plain: the bytes as they are).
GVariant* secret_of(const Item& item, const char* session) {
    // The four parts are the session path, the cipher's parameters (an array of zero elements, as
    // plain needs none), the secret's bytes with their explicit length, and the content type. The
    // session is echoed from the request and not looked up.
    return g_variant_new(
        "(o@ay@ays)", session, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, item.secret.data(), item.secret.size(), 1),
        item.content_type.c_str());
}

// The name used in the log lines: an item with account=ai-token gives "stored ai-token" and "read
// ai-token", the lines the tests wait for and count. Without an account attribute the label stands
// in.
std::string account_of(const Item& item) {
    auto it = item.attributes.find("account");
    return it != item.attributes.end() ? it->second : item.label;
}

// The pointer leads into keyring.items, so it holds only until an item is added or erased; don't
// keep it across either.
Item* item_at(const char* path) {
    for (auto& item : keyring.items) {
        if (item.path == path)
            return &item;
    }
    return nullptr;
}

// Null stands for both an unknown item and an unknown property; get_item_property turns either
// into a D-Bus error.
GVariant* item_property(const gchar* path, const gchar* name) {
    const Item* item = item_at(path);
    if (item == nullptr)
        return nullptr;
    if (std::strcmp(name, "Locked") == 0)
        return g_variant_new_boolean(FALSE);
    if (std::strcmp(name, "Label") == 0)
        return g_variant_new_string(item->label.c_str());
    if (std::strcmp(name, "Created") == 0 || std::strcmp(name, "Modified") == 0)
        return g_variant_new_uint64(0);
    if (std::strcmp(name, "Attributes") == 0) {
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a{ss}"));
        for (const auto& [key, value] : item->attributes)
            g_variant_builder_add(&builder, "{ss}", key.c_str(), value.c_str());
        return g_variant_builder_end(&builder);
    }
    return nullptr;
}

void item_call(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar* method,
               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
    Item* item = item_at(path);
    // A deleted item's object stays registered on the bus, so a call on its old path still arrives
    // here and is answered with an error.
    if (item == nullptr) {
        g_dbus_method_invocation_return_dbus_error(
            invocation, "org.freedesktop.Secret.Error.NoSuchObject", "no such item");
        return;
    }
    if (std::strcmp(method, "GetSecret") == 0) {
        const gchar* session = nullptr;
        g_variant_get(parameters, "(&o)", &session);
        // Logged before the reply goes out, so a client that already has the secret implies that
        // the line is in the log.
        say("read " + account_of(*item));
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(@(oayays))", secret_of(*item, session)));
    } else if (std::strcmp(method, "SetSecret") == 0) {
        GVariant* value = nullptr;
        g_variant_get(parameters, "((o@ayays))", nullptr, nullptr, &value, nullptr);
        gsize size = 0;
        const auto* bytes = static_cast<const char*>(g_variant_get_fixed_array(value, &size, 1));
        item->secret.assign(bytes, size);
        g_variant_unref(value);
        g_dbus_method_invocation_return_value(invocation, nullptr);
    } else {  // Delete
        // The name has to be taken before the erase, since afterwards `item` no longer points to
        // the deleted entry.
        say("deleted " + account_of(*item));
        std::erase_if(keyring.items, [&](const Item& i) { return i.path == path; });
        // A prompt path of "/" means that no prompt is needed and the deletion is already done.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", "/"));
    }
}

GVariant* get_item_property(GDBusConnection*, const gchar*, const gchar* path, const gchar*,
                            const gchar* name, GError** error, gpointer) {
    GVariant* value = item_property(path, name);
    // GDBus expects a getter that returns null to have set the error, which becomes the caller's
    // answer.
    if (value == nullptr)
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no %s", name);
    return value;
}

const GDBusInterfaceVTable kItemCalls = {item_call, get_item_property, nullptr, {}};

void collection_call(GDBusConnection* bus, const gchar*, const gchar*, const gchar*,
                     const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                     gpointer) {
    if (std::strcmp(method, "CreateItem") == 0) {
        GVariant* properties = nullptr;
        GVariant* value = nullptr;
        const gchar* content_type = nullptr;
        gboolean replace = FALSE;
        // "@" hands over references that must be released, as is done for `properties` and `value`
        // below, while "&s" only lends the content type, which lives as long as the parameters.
        // The null arguments skip the session path and the cipher's parameters.
        g_variant_get(parameters, "(@a{sv}(o@ay@ay&s)b)", &properties, nullptr, nullptr, &value,
                      &content_type, &replace);
        Item made;
        GVariant* label = g_variant_lookup_value(properties, "org.freedesktop.Secret.Item.Label",
                                                 G_VARIANT_TYPE_STRING);
        // Label and attributes are optional: a missing one, or one of another type, leaves the
        // field empty and the item is stored all the same.
        if (label != nullptr) {
            made.label = g_variant_get_string(label, nullptr);
            g_variant_unref(label);
        }
        GVariant* attributes = g_variant_lookup_value(
            properties, "org.freedesktop.Secret.Item.Attributes", G_VARIANT_TYPE("a{ss}"));
        if (attributes != nullptr) {
            made.attributes = read_attributes(attributes);
            g_variant_unref(attributes);
        }
        gsize size = 0;
        const auto* bytes = static_cast<const char*>(g_variant_get_fixed_array(value, &size, 1));
        made.secret.assign(bytes, size);
        made.content_type = content_type;
        g_variant_unref(value);
        g_variant_unref(properties);
        Item* same = nullptr;
        // Replacing needs the whole attribute set to be equal, unlike a search, where a part is
        // enough. Storing account=device twice with `replace` leaves one item, i1, with the newer
        // secret; without `replace` there are two, i1 and i2. If several are equal, the last one
        // is taken.
        for (auto& item : keyring.items) {
            if (replace && item.attributes == made.attributes)
                same = &item;
        }
        std::string path;
        if (same != nullptr) {
            // The item keeps its path, so the object already registered for it serves the new
            // secret and paths that clients hold stay good.
            same->secret = made.secret;
            same->label = made.label;
            path = same->path;
        } else {
            // The first item gets "/org/freedesktop/secrets/collection/login/i1", the next one
            // ends in "i2".
            made.path = std::string(kCollectionPath) + "/i" + std::to_string(++keyring.made_items);
            path = made.path;
            // The object must be on the bus before the reply names its path, as the client may
            // call it right away. The handler finds the item by path at each call, so no pointer
            // into the vector, which moves as it grows, is handed over.
            g_dbus_connection_register_object(bus, path.c_str(),
                                              interface("org.freedesktop.Secret.Item"), &kItemCalls,
                                              nullptr, nullptr, nullptr);
            keyring.items.push_back(made);
        }
        // Said for a replaced item as well as a new one, so the number of "stored" lines counts
        // the stores and not the items. `made` serves in both cases, because a replaced item has
        // the same attributes and has just been given the same label.
        say("stored " + account_of(made));
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(oo)", path.c_str(), "/"));
    } else if (std::strcmp(method, "SearchItems") == 0) {
        GVariant* wanted = g_variant_get_child_value(parameters, 0);
        const auto attributes = read_attributes(wanted);
        g_variant_unref(wanted);
        std::vector<std::string> found;
        for (const auto& item : keyring.items) {
            if (matches(item, attributes))
                found.push_back(item.path);
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ao)", paths(found)));
    } else {
        // Delete ends here with an error, so a keyring once made lasts for the whole run and its
        // objects never have to be unregistered.
        g_dbus_method_invocation_return_dbus_error(
            invocation, "org.freedesktop.DBus.Error.NotSupported", "the keyring stays");
    }
}

GVariant* get_collection_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                  const gchar* name, GError** error, gpointer) {
    // The list is built anew at each read, so it follows items that were added or deleted since.
    if (std::strcmp(name, "Items") == 0) {
        std::vector<std::string> list;
        for (const auto& item : keyring.items)
            list.push_back(item.path);
        return paths(list);
    }
    if (std::strcmp(name, "Label") == 0)
        return g_variant_new_string("Login");
    if (std::strcmp(name, "Locked") == 0)
        return g_variant_new_boolean(FALSE);
    if (std::strcmp(name, "Created") == 0 || std::strcmp(name, "Modified") == 0)
        return g_variant_new_uint64(0);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no %s", name);
    return nullptr;
}

const GDBusInterfaceVTable kCollectionCalls = {
    collection_call, get_collection_property, nullptr, {}};

// The default keyring, once the user has chosen its password.
void make_collection(GDBusConnection* bus) {
    // Prompt can be called more than once, and each call starts its own timer. From the second
    // answer on there is nothing to do, and registering the same paths again would fail.
    if (keyring.collection)
        return;
    keyring.collection = true;
    // Clients may address the keyring by its own path or through the "default" alias. Both get the
    // same handler, which ignores the path it was called on, so they show the same items.
    for (const char* path : {kCollectionPath, kAliasPath}) {
        g_dbus_connection_register_object(bus, path, interface("org.freedesktop.Secret.Collection"),
                                          &kCollectionCalls, nullptr, nullptr, nullptr);
    }
}

void prompt_call(GDBusConnection* bus, const gchar*, const gchar*, const gchar*,
                 const gchar* method, GVariant*, GDBusMethodInvocation* invocation, gpointer) {
    // Both methods return nothing and are answered at once; the user's choice reaches the client
    // later, through the Completed signal. Holding the reply back instead would run into the
    // caller's timeout during a long prompt.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (std::strcmp(method, "Dismiss") == 0) {
        say("prompt dismissed");
        // The first value, TRUE, says that the prompt was dismissed. No keyring is made on this
        // path.
        g_dbus_connection_emit_signal(
            bus, nullptr, kPromptPath, "org.freedesktop.Secret.Prompt", "Completed",
            g_variant_new("(bv)", TRUE, g_variant_new_string("")), nullptr);
        return;
    }
    // The wait is a timer on the main loop and not a sleep, so other calls are still answered
    // while the prompt is open. With "prompting 10", searches go on finding nothing and ReadAlias
    // goes on giving "/" for those ten seconds.
    say("prompt shown");
    // The user types the new keyring's password (twice) and confirms.
    g_timeout_add_seconds(
        keyring.prompt_seconds,
        [](gpointer data) -> gboolean {
            auto* connection = static_cast<GDBusConnection*>(data);
            // The keyring has to exist before Completed is sent: a client may store its secret as
            // soon as the signal arrives, and that call needs the collection's object. The log
            // line also comes first, so "prompt answered" precedes any "stored" line that follows
            // from it.
            make_collection(connection);
            say("prompt answered");
            // FALSE means not dismissed, and the result carries the new keyring's path, which
            // CreateCollection could not give yet.
            g_dbus_connection_emit_signal(
                connection, nullptr, kPromptPath, "org.freedesktop.Secret.Prompt", "Completed",
                g_variant_new("(bv)", FALSE, g_variant_new_object_path(kCollectionPath)), nullptr);
            // Ends the timer after one run; otherwise the prompt would be answered again every
            // prompt_seconds.
            return G_SOURCE_REMOVE;
        },
        bus);
}

// The prompt interface declares no properties, so there is no getter; the same holds for sessions
// below.
const GDBusInterfaceVTable kPromptCalls = {prompt_call, nullptr, nullptr, {}};

void session_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                  GVariant*, GDBusMethodInvocation* invocation, gpointer) {
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

const GDBusInterfaceVTable kSessionCalls = {session_call, nullptr, nullptr, {}};

void service_call(GDBusConnection* bus, const gchar*, const gchar*, const gchar*,
                  const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                  gpointer) {
    if (std::strcmp(method, "OpenSession") == 0) {
        const gchar* algorithm = nullptr;
        g_variant_get(parameters, "(&sv)", &algorithm, nullptr);
        // Secrets are passed as they are, so a client that asks for an encrypted session is
        // refused with NotSupported and can ask again with "plain".
        if (std::strcmp(algorithm, "plain") != 0) {
            g_dbus_method_invocation_return_dbus_error(
                invocation, "org.freedesktop.DBus.Error.NotSupported", "plain only");
            return;
        }
        // Each OpenSession gets an object of its own, ending in s1, s2 and so on, registered
        // before the reply tells the client its path.
        const std::string path =
            "/org/freedesktop/secrets/session/s" + std::to_string(++keyring.sessions);
        g_dbus_connection_register_object(bus, path.c_str(),
                                          interface("org.freedesktop.Secret.Session"),
                                          &kSessionCalls, nullptr, nullptr, nullptr);
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(vo)", g_variant_new_string(""), path.c_str()));
    } else if (std::strcmp(method, "CreateCollection") == 0) {
        // The reply holds a collection and a prompt, one of which is "/" for none. With a keyring
        // already made it is the collection and no prompt; before that it is no collection and the
        // prompt, which the client must then start by calling Prompt on it.
        if (keyring.collection) {
            g_dbus_method_invocation_return_value(invocation,
                                                  g_variant_new("(oo)", kCollectionPath, "/"));
            return;
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(oo)", "/", kPromptPath));
    } else if (std::strcmp(method, "SearchItems") == 0) {
        GVariant* wanted = g_variant_get_child_value(parameters, 0);
        const auto attributes = read_attributes(wanted);
        g_variant_unref(wanted);
        std::vector<std::string> found;
        for (const auto& item : keyring.items) {
            if (matches(item, attributes))
                found.push_back(item.path);
        }
        // The second list is for locked items. Nothing is ever locked here, so it is empty and
        // clients need not unlock what they find.
        g_dbus_method_invocation_return_value(invocation,
                                              g_variant_new("(@ao@ao)", paths(found), paths({})));
    } else if (std::strcmp(method, "Unlock") == 0 || std::strcmp(method, "Lock") == 0) {
        GVariant* objects = g_variant_get_child_value(parameters, 0);
        // The objects asked for are returned as done, with "/" for no prompt, since no object here
        // needs a password once the keyring exists.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(@aoo)", objects, "/"));
    } else if (std::strcmp(method, "GetSecrets") == 0) {
        GVariant* wanted = g_variant_get_child_value(parameters, 0);
        const gchar* session = nullptr;
        // The session path is only lent by the parameters, which outlive the loop that uses it.
        g_variant_get_child(parameters, 1, "&o", &session);
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a{o(oayays)}"));
        GVariantIter iter;
        g_variant_iter_init(&iter, wanted);
        const gchar* path = nullptr;
        while (g_variant_iter_next(&iter, "&o", &path)) {
            // Paths without an item are left out of the result instead of failing the whole call:
            // asked for i1 and a deleted i2, the reply holds i1 alone.
            if (const Item* item = item_at(path)) {
                say("read " + account_of(*item));
                g_variant_builder_add(&builder, "{o@(oayays)}", path, secret_of(*item, session));
            }
        }
        g_variant_unref(wanted);
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(@a{o(oayays)})", g_variant_builder_end(&builder)));
    } else if (std::strcmp(method, "ReadAlias") == 0) {
        // The alias name is not looked at: every alias leads to the one keyring, or to "/" until
        // it has been made.
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(o)", keyring.collection ? kCollectionPath : "/"));
    } else {  // SetAlias
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }
}

GVariant* get_service_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar* name, GError** error, gpointer) {
    // Empty until the prompt is answered, in step with what ReadAlias says.
    if (std::strcmp(name, "Collections") == 0)
        return paths(keyring.collection ? std::vector<std::string>{kCollectionPath}
                                        : std::vector<std::string>{});
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no %s", name);
    return nullptr;
}

const GDBusInterfaceVTable kServiceCalls = {service_call, get_service_property, nullptr, {}};

}  // namespace

int main(int argc, char** argv) {
    // The count of arguments must fit the mode exactly: "prompting" without its seconds, or
    // "silent" with anything after it, gets the usage line and exit code 2.
    const bool silent = argc == 2 && std::strcmp(argv[1], "silent") == 0;
    const bool refusing = argc == 2 && std::strcmp(argv[1], "refusing") == 0;
    const bool prompting = argc == 3 && std::strcmp(argv[1], "prompting") == 0;
    if (!silent && !refusing && !prompting) {
        std::fprintf(stderr, "usage: %s silent|refusing|prompting SECONDS\n", argv[0]);
        return 2;
    }
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        std::fprintf(stderr, "no session bus: %s\n", error->message);
        return 1;
    }
    // Refusing: the bus connection answers every call with "no such object" by itself.
    if (silent)
        g_dbus_connection_add_filter(bus, drop_calls, nullptr, nullptr);
    // The objects, like the filter above, are set up before the name is requested, so no client
    // can reach the service by name and find it half built.
    if (prompting) {
        keyring.bus = bus;
        keyring.prompt_seconds = static_cast<unsigned>(std::atoi(argv[2]));
        // Must come before the registrations below, which look their interfaces up in this node.
        keyring.node = g_dbus_node_info_new_for_xml(kInterfaces, &error);
        if (keyring.node == nullptr) {
            std::fprintf(stderr, "interfaces: %s\n", error->message);
            return 1;
        }
        g_dbus_connection_register_object(bus, kServicePath,
                                          interface("org.freedesktop.Secret.Service"),
                                          &kServiceCalls, nullptr, nullptr, nullptr);
        g_dbus_connection_register_object(bus, kPromptPath,
                                          interface("org.freedesktop.Secret.Prompt"), &kPromptCalls,
                                          nullptr, nullptr, nullptr);
    }
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    // The request is sent here, but its callbacks need the running loop. "ready" therefore means
    // that the name is owned and calls are being served. The second callback covers both a name
    // that could not be had and one lost later.
    g_bus_own_name_on_connection(
        bus, "org.freedesktop.secrets", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer) { say("ready"); },
        [](GDBusConnection*, const gchar*, gpointer loop) {
            std::fputs("the name could not be owned\n", stderr);
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
        },
        loop, nullptr);
    g_main_loop_run(loop);
    // The loop is left only when the name is not owned, so returning from it is a failure. In a
    // normal run the test ends the process from outside.
    return 1;
}
