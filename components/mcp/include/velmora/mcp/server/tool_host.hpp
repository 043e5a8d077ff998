#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmora/core/result.hpp"
#include "velmora/engine/host/api_error.hpp"
#include "velmora/engine/host/settings.hpp"

namespace velmora::mcp {

// Everything the AI connection reaches of the engine, behind one interface so that the tools and
// the endpoint run against canned answers in tests. The app's implementation (engine_host) goes
// through the engine API's dispatcher and the storage functions named below.
class ToolHost {
  public:
    virtual ~ToolHost() = default;

    // One engine operation by its fixed name.
    virtual engine::ApiResult<nlohmann::json> call(std::string_view operation,
                                                   nlohmann::json args) = 0;
    // The same answer as its JSON text, with bytes that are not UTF-8 replaced, for the tools
    // that read a few parts of a large answer: by default the text of `call`'s value; the app's
    // host writes it straight from the answer's rows.
    virtual engine::ApiResult<std::string> call_text(std::string_view operation,
                                                     nlohmann::json args);
    // A copy of the settings in force.
    virtual engine::Settings settings() = 0;
    // Whether `token` is the current AI access token, compared in constant time under the
    // token's read lock.
    virtual bool token_matches(std::string_view token) = 0;
    // The latest AI activity ("connected", "used …"); failures are passed over.
    virtual void note_ai_seen(std::string_view client, std::string_view text) = 0;
    // The "ai-change" notice, then the library event.
    virtual void emit_ai_change(std::string_view client, std::string_view action,
                                std::optional<std::int64_t> undo) = 0;

    // The storage calls that some tools make without an engine operation; failures are the
    // storage error's text.
    virtual core::Result<std::int64_t, std::string> apply_keyword_tags(
        std::int64_t product, std::string_view tag, const std::vector<std::int64_t>& ids, bool on,
        std::string_view by) = 0;
    virtual core::Result<std::int64_t, std::string> set_translation(
        const std::vector<std::pair<std::string, std::string>>& pairs, std::string_view lang,
        std::string_view by) = 0;
    virtual core::Result<std::int64_t, std::string> suggest_draft(
        std::int64_t product, std::string_view store, std::string_view lang,
        const std::map<std::string, std::string>& fields, std::string_view reason,
        std::string_view by) = 0;
    // The store ("ios" or "play") of a found store app; none when there is no such app.
    virtual std::optional<std::string> found_app_store(std::int64_t id) = 0;
    virtual core::Result<std::int64_t, std::string> log_product_added(std::int64_t product,
                                                                      std::string_view by) = 0;
};

}  // namespace velmora::mcp
