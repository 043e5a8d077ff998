#include "velmora/engine/start/engine_secrets.hpp"

#include <sodium.h>

#include <optional>
#include <string>

#include "velmora/core/text/base64.hpp"
#include "velmora/engine/host/engine_event.hpp"
#include "velmora/engine/host/engine_status.hpp"
#include "velmora/engine/host/secrets.hpp"
#include "velmora/engine/platform/logging.hpp"
#include "velmora/engine/service/service_client.hpp"
#include "velmora/engine/service/signing.hpp"
#include "velmora/engine/start/open_engine.hpp"
#include "velmora/stores/http/secret_store.hpp"

namespace velmora::engine {

namespace {

void set_keeping(Engine& engine, SecretsKeeping keeping) {
    std::lock_guard lock(engine.secrets_mutex);
    engine.secrets_keeping = keeping;
    engine.secrets_changed.notify_all();
}

// Reads or makes both secrets and puts them in force; the keyring's prompt, when it shows one,
// is waited for as long as the user takes (or until the engine stops).
void load_secrets(Engine& engine) {
    stores::UserWait wait{[&engine] { set_keeping(engine, SecretsKeeping::asking); },
                          engine.stop.get_token()};
    LoadedSecret token = load_or_make_secret(*engine.secrets, secret_entry::ai_token, wait);
    // A keyring the user would not open is not asked again for the second secret.
    LoadedSecret device = token.declined
                              ? LoadedSecret{random_token(), false, true}
                              : load_or_make_secret(*engine.secrets, secret_entry::device, wait);
    auto seed = core::base64_decode(device.text, core::Base64Form::url);
    if (!seed || seed->size() != 32) {
        // Used for this process only; the stored entry stays as it is.
        seed = std::string(32, '\0');
        randombytes_buf(seed->data(), seed->size());
    }
    DeviceKey key = device_key_from_seed(reinterpret_cast<const unsigned char*>(seed->data()));
    sodium_memzero(seed->data(), seed->size());
    const bool asked_first = secrets_keeping(engine) == SecretsKeeping::asking;
    {
        std::lock_guard lock(engine.secrets_mutex);
        engine.device_key = key;
        engine.device_id = core::base64_encode(key.public_key, core::Base64Form::url);
        {
            std::unique_lock token_lock(engine.ai_token_mutex);
            engine.ai_token = std::move(token.text);
        }
        engine.secrets_keeping =
            token.kept && device.kept ? SecretsKeeping::kept : SecretsKeeping::not_kept;
        engine.secrets_in = true;
        engine.secrets_changed.notify_all();
    }
    if (engine.service) {
        const std::string_view seed_bytes(reinterpret_cast<const char*>(key.seed.data()),
                                          key.seed.size());
        if (auto signing = SigningKey::from_seed(seed_bytes))
            engine.service->set_device(std::move(*signing));
    }
    sodium_memzero(key.seed.data(), key.seed.size());
    sodium_memzero(key.secret_key.data(), key.secret_key.size());
    if (asked_first) {
        log_target("velmora_engine::secrets")
            ->info("keychain: the keyring was answered; the secrets are {}",
                   secrets_keeping(engine) == SecretsKeeping::kept ? "kept"
                                                                   : "kept for this run only");
    }
    // Secrets that came after the open (which emits no event) are announced to the window.
    if (asked_first)
        emit_event(engine, events::ai());
}

}  // namespace

void take_engine_secrets(Engine& engine) {
    {
        std::lock_guard lock(engine.secrets_mutex);
        engine.secrets_in = false;
        engine.secrets_keeping = SecretsKeeping::kept;
    }
    // On a side task of the engine (its stop ends a prompt's wait, and the engine joins it),
    // so that the open need not wait while the user answers the keyring's prompt.
    engine.side_tasks.spawn([&engine] { load_secrets(engine); });
    std::unique_lock lock(engine.secrets_mutex);
    engine.secrets_changed.wait(lock, [&] {
        return engine.secrets_in || engine.secrets_keeping == SecretsKeeping::asking;
    });
    if (!engine.secrets_in) {
        log_target("velmora_engine::secrets")
            ->info(
                "keychain: the keyring asks for its password; the secrets come once it is "
                "answered");
    }
}

bool wait_for_secrets(Engine& engine, std::stop_token stop) {
    std::unique_lock lock(engine.secrets_mutex);
    return engine.secrets_changed.wait(lock, stop, [&] { return engine.secrets_in; });
}

bool secrets_are_in(const Engine& engine) {
    std::lock_guard lock(engine.secrets_mutex);
    return engine.secrets_in;
}

SecretsKeeping secrets_keeping(const Engine& engine) {
    std::lock_guard lock(engine.secrets_mutex);
    return engine.secrets_keeping;
}

std::string_view secrets_keeping_text(SecretsKeeping keeping) {
    switch (keeping) {
        case SecretsKeeping::kept:
            return "kept";
        case SecretsKeeping::asking:
            return "asking";
        case SecretsKeeping::not_kept:
            return "none";
    }
    return "none";
}

}  // namespace velmora::engine
