#include "velmora/engine/platform/secret_service.hpp"

#include <fmt/format.h>
#include <libsecret/secret.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

namespace velmora::engine {

namespace {

const SecretSchema* schema() {
    static const SecretSchema s = {"app.velmora.app.Secret",
                                   SECRET_SCHEMA_DONT_MATCH_NAME,
                                   {
                                       {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                   },
                                   0,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};
    return &s;
}

// The text of a libsecret failure, in the program's own words.
std::string error_text(GError* error) {
    std::string message = error != nullptr && error->message != nullptr ? error->message : "";
    if (error != nullptr && (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR)) {
        return fmt::format("Couldn't access platform secure storage: {}", message);
    }
    if (error != nullptr && error->domain == SECRET_ERROR &&
        error->code == SECRET_ERROR_NO_SUCH_OBJECT) {
        return "No matching entry found in secure storage";
    }
    return fmt::format("Platform secure storage failure: {}", message);
}

struct ErrorGuard {
    GError* error = nullptr;
    ~ErrorGuard() {
        if (error != nullptr)
            g_error_free(error);
    }
};

// How long a call may wait for the Secret Service to answer. A service can hang, and the start
// reads its secrets as it opens: a call that has not been answered by then is cancelled and
// fails. An answer that is a prompt (a keyring to make or to unlock) ends this wait: the user is
// at it, and the call then waits for the prompt's end however long they take.
constexpr auto kPatience = std::chrono::seconds(3);
// After a call went unanswered, the calls of this long fail at once: the start reads and writes
// four secrets, which would otherwise wait four times over.
constexpr auto kRestAfterSilence = std::chrono::seconds(60);

std::mutex silence_mutex;
std::optional<std::chrono::steady_clock::time_point> silent_since;

// Whether the service went unanswered a moment ago.
bool resting() {
    std::lock_guard lock(silence_mutex);
    return silent_since && std::chrono::steady_clock::now() - *silent_since < kRestAfterSilence;
}

const char* kUnanswered = "Couldn't access platform secure storage: it did not answer in time";

// One call of the Secret Service, from the opening of the service to the call's end, on the
// calling thread's main context of its own.
struct Call {
    GCancellable* cancellable = nullptr;
    // Cuts the call off when the service does not answer; gone once a prompt shows.
    GSource* patience = nullptr;
    const stores::UserWait* wait = nullptr;
    SecretService* service = nullptr;
    GError* open_error = nullptr;
    GAsyncResult* result = nullptr;
    bool ended = false;
    bool prompted = false;
    bool unanswered = false;
    std::function<void(SecretService*, GCancellable*, GAsyncReadyCallback, gpointer)> start;
};

// The call the calling thread runs (a prompt is handed over on the thread that made the call).
thread_local Call* running_call = nullptr;

// A prompt of the service is on the screen: the user answers it in their own time.
void note_prompt(Call& call) {
    if (call.prompted)
        return;
    call.prompted = true;
    if (call.patience != nullptr) {
        g_source_destroy(call.patience);
        g_source_unref(call.patience);
        call.patience = nullptr;
    }
    if (call.wait != nullptr && call.wait->prompted)
        call.wait->prompted();
}

// libsecret's service, told when a call's answer is a prompt before it shows it.
struct PromptedService {
    SecretService parent;
};
struct PromptedServiceClass {
    SecretServiceClass parent_class;
};
G_DEFINE_TYPE(PromptedService, prompted_service, SECRET_TYPE_SERVICE)

void prompted_service_prompt_async(SecretService* self, SecretPrompt* prompt,
                                   const GVariantType* return_type, GCancellable* cancellable,
                                   GAsyncReadyCallback callback, gpointer data) {
    if (running_call != nullptr)
        note_prompt(*running_call);
    SECRET_SERVICE_CLASS(prompted_service_parent_class)
        ->prompt_async(self, prompt, return_type, cancellable, callback, data);
}

void prompted_service_class_init(PromptedServiceClass* type) {
    SECRET_SERVICE_CLASS(type)->prompt_async = prompted_service_prompt_async;
}

void prompted_service_init(PromptedService*) {}

// Runs one call to its end: opens the service, hands it to `start` with the cancellable, the
// callback and its data, and gives the result to `finish` on this thread. A call not answered
// within `kPatience` (before any prompt) is cancelled and counts as silence; `wait`'s stop
// cancels it too. Whether it was answered; `open_error` takes the failure to open the service.
bool run_call(
    const stores::UserWait* wait,
    std::function<void(SecretService*, GCancellable*, GAsyncReadyCallback, gpointer)> start,
    const std::function<void(SecretService*, GAsyncResult*)>& finish, GError** open_error) {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    Call call;
    call.cancellable = g_cancellable_new();
    call.wait = wait;
    call.start = std::move(start);
    call.patience =
        g_timeout_source_new(static_cast<guint>(std::chrono::milliseconds(kPatience).count()));
    g_source_set_callback(
        call.patience,
        [](gpointer data) {
            auto* c = static_cast<Call*>(data);
            c->unanswered = true;
            g_cancellable_cancel(c->cancellable);
            return G_SOURCE_REMOVE;
        },
        &call, nullptr);
    g_source_attach(call.patience, context);
    std::optional<std::stop_callback<std::function<void()>>> stopping;
    if (wait != nullptr && wait->stop.stop_possible()) {
        // The cancellable may be cancelled from any thread; the call then ends on this one.
        stopping.emplace(
            wait->stop, std::function<void()>([&call] { g_cancellable_cancel(call.cancellable); }));
    }
    Call* outer = running_call;
    running_call = &call;
    secret_service_open(
        prompted_service_get_type(), nullptr, SECRET_SERVICE_NONE, call.cancellable,
        [](GObject*, GAsyncResult* opened, gpointer data) {
            auto* c = static_cast<Call*>(data);
            c->service = secret_service_open_finish(opened, &c->open_error);
            if (c->service == nullptr) {
                c->ended = true;
                return;
            }
            c->start(
                c->service, c->cancellable,
                [](GObject*, GAsyncResult* done, gpointer data) {
                    auto* c = static_cast<Call*>(data);
                    c->result = G_ASYNC_RESULT(g_object_ref(done));
                    c->ended = true;
                },
                c);
        },
        &call);
    // A cancelled call still ends through its callback (with "cancelled").
    while (!call.ended)
        g_main_context_iteration(context, TRUE);
    running_call = outer;
    stopping.reset();
    if (call.patience != nullptr) {
        g_source_destroy(call.patience);
        g_source_unref(call.patience);
    }
    if (call.result != nullptr) {
        finish(call.service, call.result);
        g_object_unref(call.result);
    }
    if (call.service != nullptr)
        g_object_unref(call.service);
    if (call.open_error != nullptr) {
        if (open_error != nullptr)
            *open_error = call.open_error;
        else
            g_error_free(call.open_error);
    }
    g_object_unref(call.cancellable);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    if (call.unanswered) {
        std::lock_guard lock(silence_mutex);
        silent_since = std::chrono::steady_clock::now();
    }
    return !call.unanswered;
}

// The attributes of one entry.
GHashTable* entry_attributes(const std::string& account) {
    return secret_attributes_build(schema(), "service", kSecretService.data(), "account",
                                   account.c_str(), nullptr);
}

}  // namespace

std::expected<std::string, std::string> SecretServiceStore::lookup(std::string_view name,
                                                                   const stores::UserWait& wait) {
    if (resting())
        return std::unexpected(std::string(kUnanswered));
    const std::string account(name);
    ErrorGuard guard;
    SecretValue* value = nullptr;
    GHashTable* attributes = entry_attributes(account);
    const bool in_time = run_call(
        &wait,
        [attributes](SecretService* service, GCancellable* cancellable, GAsyncReadyCallback done,
                     gpointer data) {
            secret_service_lookup(service, schema(), attributes, cancellable, done, data);
        },
        [&](SecretService* service, GAsyncResult* result) {
            value = secret_service_lookup_finish(service, result, &guard.error);
        },
        &guard.error);
    g_hash_table_unref(attributes);
    if (!in_time) {
        if (value != nullptr)
            secret_value_unref(value);
        return std::unexpected(std::string(kUnanswered));
    }
    if (guard.error != nullptr) {
        if (value != nullptr)
            secret_value_unref(value);
        return std::unexpected(error_text(guard.error));
    }
    if (value == nullptr) {
        return std::unexpected(std::string("No matching entry found in secure storage"));
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    std::string text(bytes, length);
    secret_value_unref(value);
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        return std::unexpected(std::string("Data is not UTF-8 encoded"));
    }
    return text;
}

std::optional<std::string> SecretServiceStore::read_secret(std::string_view name) {
    return read_secret_waiting(name, {});
}

std::optional<std::string> SecretServiceStore::read_secret_waiting(std::string_view name,
                                                                   const stores::UserWait& wait) {
    auto found = lookup(name, wait);
    if (!found) {
        return std::nullopt;
    }
    return std::move(*found);
}

core::Result<void, std::string> SecretServiceStore::write_secret(std::string_view name,
                                                                 std::string_view value) {
    return write_secret_waiting(name, value, {});
}

core::Result<void, std::string> SecretServiceStore::write_secret_waiting(
    std::string_view name, std::string_view value, const stores::UserWait& wait) {
    if (resting())
        return std::unexpected(std::string(kUnanswered));
    const std::string account(name);
    const std::string label = fmt::format("{} {}", kSecretService, account);
    ErrorGuard guard;
    gboolean stored = FALSE;
    GHashTable* attributes = entry_attributes(account);
    SecretValue* secret =
        secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain");
    // Storing under the same attributes replaces the password of the item that is there; a
    // desktop without a default keyring yet makes one (the user chooses its password).
    const bool in_time = run_call(
        &wait,
        [&](SecretService* service, GCancellable* cancellable, GAsyncReadyCallback done,
            gpointer data) {
            secret_service_store(service, schema(), attributes, SECRET_COLLECTION_DEFAULT,
                                 label.c_str(), secret, cancellable, done, data);
        },
        [&](SecretService* service, GAsyncResult* result) {
            stored = secret_service_store_finish(service, result, &guard.error);
        },
        &guard.error);
    secret_value_unref(secret);
    g_hash_table_unref(attributes);
    if (!in_time)
        return std::unexpected(std::string(kUnanswered));
    if (!stored || guard.error != nullptr) {
        return std::unexpected(error_text(guard.error));
    }
    return {};
}

void SecretServiceStore::delete_secret(std::string_view name) {
    if (resting())
        return;
    const std::string account(name);
    ErrorGuard guard;
    GHashTable* attributes = entry_attributes(account);
    // A failed or unanswered removal is no failure: the entry is gone or was never there.
    (void)run_call(
        nullptr,
        [attributes](SecretService* service, GCancellable* cancellable, GAsyncReadyCallback done,
                     gpointer data) {
            secret_service_clear(service, schema(), attributes, cancellable, done, data);
        },
        [&](SecretService* service, GAsyncResult* result) {
            secret_service_clear_finish(service, result, &guard.error);
        },
        &guard.error);
    g_hash_table_unref(attributes);
}

std::size_t SecretServiceStore::count(std::string_view name) {
    if (resting())
        return 0;
    const std::string account(name);
    ErrorGuard guard;
    GList* items = nullptr;
    GHashTable* attributes = entry_attributes(account);
    (void)run_call(  // an unanswered search finds nothing
        nullptr,
        [attributes](SecretService* service, GCancellable* cancellable, GAsyncReadyCallback done,
                     gpointer data) {
            secret_service_search(
                service, schema(), attributes,
                static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK),
                cancellable, done, data);
        },
        [&](SecretService* service, GAsyncResult* result) {
            items = secret_service_search_finish(service, result, &guard.error);
        },
        &guard.error);
    g_hash_table_unref(attributes);
    const std::size_t n = g_list_length(items);
    g_list_free_full(items, g_object_unref);
    return n;
}

std::shared_ptr<stores::SecretStore> system_secret_store() {
    static const auto store = std::make_shared<SecretServiceStore>();
    return store;
}

}  // namespace velmora::engine
