#pragma once

#include <memory>
#include <stop_token>
#include <string_view>

#include "velmora/engine/host/engine.hpp"

namespace velmora::engine {

// The engine's own secrets as the open takes them: the AI token ("ai-token") and the seed of the
// device key ("device"), each read from the engine's secret store, or made and stored there
// (`load_or_make_secret`). A device text that is not 32 bytes of URL-safe base64 gives a key for
// this process only, the entry left as it is.
//
// The open waits for them, except while the store asks the user (the desktop's keyring puts up
// its prompt to make or unlock a keyring): the open then goes on without them and they come in
// once the user has answered, read on a side task of the engine (whose stop ends the wait). Until
// they are in, `ai_token` is empty and the online service has no device key; the AI connection
// and the online service's sync wait for them (`wait_for_secrets`), so no client is given a
// token that is replaced later. Their coming in is announced with the event "ai".
void take_engine_secrets(Engine& engine);

// Waits until the secrets are in; false when `stop` came first.
bool wait_for_secrets(Engine& engine, std::stop_token stop);
// Whether they are in now.
bool secrets_are_in(const Engine& engine);

// Where the secrets are now.
SecretsKeeping secrets_keeping(const Engine& engine);

// Its text in the engine's answers: "kept", "asking" or "none".
std::string_view secrets_keeping_text(SecretsKeeping keeping);

}  // namespace velmora::engine
