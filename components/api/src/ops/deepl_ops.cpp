// The user's own DeepL key: whether one is kept, and setting (after DeepL has checked it) or
// removing it. The key never reaches an answer, a detail or the log.

#include <nlohmann/json.hpp>

#include "dispatch/operation_table.hpp"
#include "velmora/core/text/text.hpp"
#include "velmora/engine/host/secrets.hpp"
#include "velmora/engine/translate/deepl_translation.hpp"

namespace velmora::api {
namespace {

using engine::ApiResult;
using nlohmann::json;

constexpr std::size_t kMaxKeyBytes = 100;

json has_key_json(engine::Engine& engine) {
    return json{{"has", engine::has_deepl_key(engine)}};
}

// 1 to 100 printable ASCII characters without blanks.
bool looks_like_a_key(std::string_view key) {
    if (key.empty() || key.size() > kMaxKeyBytes)
        return false;
    for (const unsigned char c : key) {
        if (c < 33 || c > 126)
            return false;
    }
    return true;
}

ApiResult<json> deepl(Call& call) {
    return has_key_json(*call.engine);
}

ApiResult<json> deepl_set(Call& call) {
    auto& engine = *call.engine;
    const auto given = TRY(call.args.text("key"));
    const std::string key(core::trim_white_space(given));
    if (key.empty()) {
        // Removing a key that is not there is not a failure.
        if (engine.secrets)
            engine.secrets->delete_secret(engine::secret_entry::deepl);
        return has_key_json(engine);
    }
    if (!looks_like_a_key(key))
        return std::unexpected(engine::validation_error("That does not look like a DeepL key."));
    TRY(engine::check_deepl_key(engine.deepl, key));
    if (!engine.secrets)
        return std::unexpected(
            engine::validation_error("There is no keychain to keep the key in."));
    auto written = engine.secrets->write_secret(engine::secret_entry::deepl, key);
    if (!written)
        return std::unexpected(engine::validation_error(written.error()));
    engine::spawn_translation(call.engine, engine.deepl);
    return has_key_json(engine);
}

}  // namespace

void add_deepl_operations(OperationTable& table) {
    table.emplace("deepl", deepl);
    table.emplace("deepl.set", deepl_set);
}

}  // namespace velmora::api
