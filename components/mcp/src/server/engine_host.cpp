/*
 * Lets the tools reach a running engine through the ToolHost interface. General operations go
 * through the api dispatch functions, marked as coming from the AI tools, while a few edits go
 * straight to the database and carry the name of who made them in `by`. Database errors are turned
 * into plain text on the way out, so callers need not know the database's error type.
 */
#include "velmora/mcp/server/engine_host.hpp"

#include <mutex>
#include <shared_mutex>

#include "velmora/api/dispatch/dispatch.hpp"
#include "velmora/api/ops/ai_seen.hpp"
#include "velmora/core/stores/store.hpp"
#include "velmora/db/keywords/drafts.hpp"
#include "velmora/db/keywords/keyword_detail.hpp"
#include "velmora/db/keywords/tags.hpp"
#include "velmora/db/library/product_edits.hpp"
#include "velmora/db/library/store_apps.hpp"
#include "velmora/engine/host/engine_status.hpp"
#include "velmora/mcp/server/http_endpoint.hpp"

namespace velmora::mcp {

namespace {

// Serves database calls with different value types: T has to convert to a 64 bit integer, and an
// error becomes its readable text.
template <class T>
core::Result<std::int64_t, std::string> id_or_text(const db::DbResult<T>& result) {
    if (!result) {
        return std::unexpected(db::db_error_text(result.error()));
    }
    return static_cast<std::int64_t>(*result);
}

class EngineToolHost final : public ToolHost {
  public:
    // The engine must not be null: the methods below dereference it without a check.
    explicit EngineToolHost(std::shared_ptr<engine::Engine> engine) : engine_(std::move(engine)) {}

    engine::ApiResult<nlohmann::json> call(std::string_view operation,
                                           nlohmann::json args) override {
        // Passing the engine's own stop token ties the call to the engine's shutdown, so work that
        // watches the token can end early.
        return api::dispatch_call(engine_, operation, std::move(args), engine_->stop.get_token(),
                                  api::Caller::ai_tools);
    }

    engine::ApiResult<std::string> call_text(std::string_view operation,
                                             nlohmann::json args) override {
        // Like call, but the answer comes back as text. The replace handler puts a substitute
        // character for invalid UTF-8 where the default would throw.
        return api::dispatch_text(engine_, operation, std::move(args), engine_->stop.get_token(),
                                  api::Caller::ai_tools, nlohmann::json::error_handler_t::replace);
    }

    engine::Settings settings() override { return engine::settings_snapshot(*engine_); }

    bool token_matches(std::string_view token) override {
        // The lock is held through the comparison because the token is read in place, not copied.
        // It is a shared lock, so requests checking tokens at once do not block each other, while
        // a writer that takes the mutex exclusively waits for them.
        std::shared_lock lock(engine_->ai_token_mutex);
        return tokens_equal(token, engine_->ai_token);
    }

    void note_ai_seen(std::string_view client, std::string_view text) override {
        api::note_ai_seen(*engine_, client, text);
    }

    void emit_ai_change(std::string_view client, std::string_view action,
                        std::optional<std::int64_t> undo) override {
        engine::emit_ai_change(*engine_, client, action, undo);
    }

    core::Result<std::int64_t, std::string> apply_keyword_tags(std::int64_t product,
                                                               std::string_view tag,
                                                               const std::vector<std::int64_t>& ids,
                                                               bool on,
                                                               std::string_view by) override {
        return id_or_text(db::apply_keyword_tags(*engine_->db, product, tag, ids, on, by));
    }

    core::Result<std::int64_t, std::string> set_translation(
        const std::vector<std::pair<std::string, std::string>>& pairs, std::string_view lang,
        std::string_view by) override {
        return id_or_text(db::set_translation(*engine_->db, pairs, lang, by));
    }

    core::Result<std::int64_t, std::string> suggest_draft(
        std::int64_t product, std::string_view store, std::string_view lang,
        const std::map<std::string, std::string>& fields, std::string_view reason,
        std::string_view by) override {
        // The store name is parsed before the database is touched, so an unknown one is refused
        // with a text that names the accepted values and no draft is written.
        auto parsed = core::parse_store(store);
        if (!parsed) {
            return std::unexpected(std::string("store is ios or play"));
        }
        return id_or_text(
            db::suggest_draft(*engine_->db, product, *parsed, lang, fields, reason, by));
    }

    std::optional<std::string> found_app_store(std::int64_t id) override {
        // A lookup that gives no app ends in nullopt, without a reason for the caller.
        auto app = db::get_app(*engine_->db, id);
        if (!app) {
            return std::nullopt;
        }
        return std::string(core::store_text(app->store));
    }

    core::Result<std::int64_t, std::string> log_product_added(std::int64_t product,
                                                              std::string_view by) override {
        return id_or_text(db::log_product_added(*engine_->db, product, by));
    }

  private:
    // Shared ownership: the engine lives at least as long as this host, even when its other owners
    // let go first.
    std::shared_ptr<engine::Engine> engine_;
};

}  // namespace

// Callers get just the interface; the class itself stays private to this source.
std::shared_ptr<ToolHost> engine_tool_host(std::shared_ptr<engine::Engine> engine) {
    return std::make_shared<EngineToolHost>(std::move(engine));
}

}  // namespace velmora::mcp
