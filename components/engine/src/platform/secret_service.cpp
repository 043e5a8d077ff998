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

// How long one call may wait for the Secret Service. A desktop without a keyring yet can answer
// a first store with a prompt for a new keyring's password, and a service can hang; either would
// hold up the start (the engine reads its secrets as it opens). A call that has not finished by
// then is cancelled (a prompt with it) and fails.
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

// Runs one asynchronous libsecret call to its end on a main context of its own (as libsecret's
// own blocking calls do), cancelled when it has not ended within `kPatience`. `start` begins the
// call with the cancellable, the callback and its data; the result is handed to `finish` on this
// thread. Whether the call ended in time.
bool run_call(const std::function<void(GCancellable*, GAsyncReadyCallback, gpointer)>& start,
              const std::function<void(GAsyncResult*)>& finish) {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GCancellable* cancellable = g_cancellable_new();
    GAsyncResult* result = nullptr;
    start(
        cancellable,
        [](GObject*, GAsyncResult* done, gpointer data) {
            *static_cast<GAsyncResult**>(data) = G_ASYNC_RESULT(g_object_ref(done));
        },
        &result);
    GSource* timer =
        g_timeout_source_new(static_cast<guint>(std::chrono::milliseconds(kPatience).count()));
    g_source_set_callback(
        timer,
        [](gpointer data) {
            g_cancellable_cancel(static_cast<GCancellable*>(data));
            return G_SOURCE_REMOVE;
        },
        cancellable, nullptr);
    g_source_attach(timer, context);
    // A cancelled call still ends through its callback (with "cancelled").
    while (result == nullptr)
        g_main_context_iteration(context, TRUE);
    g_source_destroy(timer);
    g_source_unref(timer);
    const bool in_time = !g_cancellable_is_cancelled(cancellable);
    finish(result);
    g_object_unref(result);
    g_object_unref(cancellable);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    if (!in_time) {
        std::lock_guard lock(silence_mutex);
        silent_since = std::chrono::steady_clock::now();
    }
    return in_time;
}

}  // namespace

std::expected<std::string, std::string> SecretServiceStore::lookup(std::string_view name) {
    if (resting())
        return std::unexpected(std::string(kUnanswered));
    const std::string account(name);
    ErrorGuard guard;
    SecretValue* value = nullptr;
    const bool in_time = run_call(
        [&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
            secret_password_lookup(schema(), cancellable, done, data, "service",
                                   kSecretService.data(), "account", account.c_str(), nullptr);
        },
        [&](GAsyncResult* result) {
            value = secret_password_lookup_binary_finish(result, &guard.error);
        });
    if (!in_time) {
        if (value != nullptr)
            secret_value_unref(value);
        return std::unexpected(std::string(kUnanswered));
    }
    if (guard.error != nullptr) {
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
    auto found = lookup(name);
    if (!found) {
        return std::nullopt;
    }
    return std::move(*found);
}

core::Result<void, std::string> SecretServiceStore::write_secret(std::string_view name,
                                                                 std::string_view value) {
    if (resting())
        return std::unexpected(std::string(kUnanswered));
    const std::string account(name);
    const std::string secret(value);
    const std::string label = fmt::format("{} {}", kSecretService, account);
    ErrorGuard guard;
    gboolean stored = FALSE;
    // Storing under the same attributes replaces the password of the item that is there.
    const bool in_time = run_call(
        [&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
            secret_password_store(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                  secret.c_str(), cancellable, done, data, "service",
                                  kSecretService.data(), "account", account.c_str(), nullptr);
        },
        [&](GAsyncResult* result) { stored = secret_password_store_finish(result, &guard.error); });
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
    // A failed or unanswered removal is no failure: the entry is gone or was never there.
    (void)run_call(
        [&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
            secret_password_clear(schema(), cancellable, done, data, "service",
                                  kSecretService.data(), "account", account.c_str(), nullptr);
        },
        [&](GAsyncResult* result) { secret_password_clear_finish(result, &guard.error); });
}

std::size_t SecretServiceStore::count(std::string_view name) {
    if (resting())
        return 0;
    const std::string account(name);
    ErrorGuard guard;
    GList* items = nullptr;
    (void)run_call(  // an unanswered search finds nothing
        [&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
            secret_password_search(
                schema(), static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK),
                cancellable, done, data, "service", kSecretService.data(), "account",
                account.c_str(), nullptr);
        },
        [&](GAsyncResult* result) { items = secret_password_search_finish(result, &guard.error); });
    const std::size_t n = g_list_length(items);
    g_list_free_full(items, g_object_unref);
    return n;
}

std::shared_ptr<stores::SecretStore> system_secret_store() {
    static const auto store = std::make_shared<SecretServiceStore>();
    return store;
}

}  // namespace velmora::engine
