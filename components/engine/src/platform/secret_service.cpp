#include "velmora/engine/platform/secret_service.hpp"

#include <fmt/format.h>
#include <libsecret/secret.h>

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

}  // namespace

std::expected<std::string, std::string> SecretServiceStore::lookup(std::string_view name) {
    const std::string account(name);
    ErrorGuard guard;
    SecretValue* value = secret_password_lookup_binary_sync(schema(), nullptr, &guard.error,
                                                            "service", kSecretService.data(),
                                                            "account", account.c_str(), nullptr);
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
    const std::string account(name);
    const std::string secret(value);
    const std::string label = fmt::format("{} {}", kSecretService, account);
    ErrorGuard guard;
    // Storing under the same attributes replaces the password of the item that is there.
    const gboolean stored = secret_password_store_sync(
        schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr, &guard.error,
        "service", kSecretService.data(), "account", account.c_str(), nullptr);
    if (!stored || guard.error != nullptr) {
        return std::unexpected(error_text(guard.error));
    }
    return {};
}

void SecretServiceStore::delete_secret(std::string_view name) {
    const std::string account(name);
    ErrorGuard guard;
    secret_password_clear_sync(schema(), nullptr, &guard.error, "service", kSecretService.data(),
                               "account", account.c_str(), nullptr);
}

std::size_t SecretServiceStore::count(std::string_view name) {
    const std::string account(name);
    ErrorGuard guard;
    GList* items = secret_password_search_sync(
        schema(), static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK), nullptr,
        &guard.error, "service", kSecretService.data(), "account", account.c_str(), nullptr);
    const std::size_t n = g_list_length(items);
    g_list_free_full(items, g_object_unref);
    return n;
}

std::shared_ptr<stores::SecretStore> system_secret_store() {
    static const auto store = std::make_shared<SecretServiceStore>();
    return store;
}

}  // namespace velmora::engine
