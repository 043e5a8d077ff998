/*
 * Makes random tokens and loads named secrets from a secret store, creating one when the read
 * gives none. The caller's prompt callback is wrapped to note whether the user was asked, and that
 * note decides how a failure is reported. A secret that could not be saved is still returned.
 */
#include "velmora/engine/host/secrets.hpp"

#include <sodium.h>

#include "velmora/core/text/base64.hpp"
#include "velmora/engine/platform/logging.hpp"

namespace velmora::engine {

namespace {

void ensure_sodium() {
    // The static makes the one call. Its answer is not kept: nothing here could go on without
    // libsodium, which ends the process itself when its random source cannot be opened.
    static const bool ready = sodium_init() >= 0;
    (void)ready;
}

}  // namespace

std::string random_token() {
    ensure_sodium();
    std::array<unsigned char, 32> bytes{};
    randombytes_buf(bytes.data(), bytes.size());
    std::string token = core::base64_encode(bytes, core::Base64Form::url);
    sodium_memzero(bytes.data(), bytes.size());
    return token;
}

std::string load_or_make_secret(stores::SecretStore& secrets, std::string_view name) {
    return load_or_make_secret(secrets, name, {}).text;
}

LoadedSecret load_or_make_secret(stores::SecretStore& secrets, std::string_view name,
                                 const stores::UserWait& wait) {
    bool asked = false;
    // The wrapper refers to asked and wait on this stack, so it must not be used after this call
    // returns.
    stores::UserWait noted{[&] {
                               asked = true;
                               if (wait.prompted)
                                   wait.prompted();
                           },
                           wait.stop};
    if (auto stored = secrets.read_secret_waiting(name, noted)) {
        return {std::move(*stored), true, false};
    }
    LoadedSecret made{random_token(), false, asked};
    // The user was prompted and the read still gave nothing: no write is tried, and the new secret
    // goes back with kept false.
    if (made.declined) {
        log_target("velmora_engine::secrets")
            ->error("keychain: the keyring was not opened; {} is kept for this run only", name);
        return made;
    }
    if (auto written = secrets.write_secret_waiting(name, made.text, noted); !written) {
        log_target("velmora_engine::secrets")->error("keychain: {}", written.error());
        // The write can prompt as well, so asked is looked at again: a failure without a prompt
        // leaves declined false.
        made.declined = asked;
    } else {
        made.kept = true;
    }
    return made;
}

}  // namespace velmora::engine
