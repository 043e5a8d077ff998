#pragma once

// English translations of the keywords tracked only outside the English-speaking markets,
// through DeepL with the user's own key, as a background task that works in batches of 50 until
// nothing is left. Its outcome reaches the user only through "library" events; a failure only
// through the log (target "velmora_engine::translate").

#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/engine/host/api_error.hpp"
#include "velmora/engine/host/deepl_options.hpp"
#include "velmora/stores/http/http_client.hpp"

namespace velmora::engine {

class Engine;

inline constexpr std::int64_t kTranslationBatch = 50;

// The base address a key goes to: the free-plan one for a key ending exactly in ":fx".
const std::string& deepl_base_for(const DeeplOptions& options, std::string_view key);

// Checks a key with DeepL's usage request before it is kept: passes on a 200 answer whose body
// is JSON, read with the nesting limit of all outside JSON; otherwise the DEEPL error of the status
// (401/403 unknown key, 456 no characters left, any other status "try again later" with the status
// as detail) or "could not be reached" with the transport's text, the request address taken out.
// The key goes only into the header.
ApiResult<void> check_deepl_key(const DeeplOptions& options, const std::string& key);

// DEEPL "DeepL could not be reached." with the transport's text as detail.
ApiError deepl_unreachable(std::string detail);

// The error of a DeepL answer status other than 200.
ApiError deepl_status_error(int status);

// Whether the secret store holds a DeepL key (any text, an empty one too).
bool has_deepl_key(Engine& engine);

// The task body: translates batch after batch with the key read once at its start; answers how
// many translations it stored. No key, an empty batch or a batch that stores nothing ends it.
ApiResult<std::uint64_t> translate_with_deepl(
    Engine& engine, const DeeplOptions& options = default_deepl_options());

// Starts the task among the engine's side tasks (which its stop joins), and returns at once. While
// a task runs, a start only asks it to run once more from its first step when it ends (reading the
// key again), so no batch is sent twice at the same time. A failure is logged at info as
// "translate: CODE: message".
void spawn_translation(const std::shared_ptr<Engine>& engine,
                       DeeplOptions options = default_deepl_options());

// Whether a task runs now.
bool translation_running(Engine& engine);

// Waits until no translation runs. With the engine stopping, a running one ends at its current
// request (and the stop joins it).
void wait_for_translation(Engine& engine);

spdlog::logger& translate_log();

}  // namespace velmora::engine
