#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <utility>

#include "velmora/mcp/server/tool_host.hpp"

namespace velmora::mcp::testing {

// A ToolHost that hands every call to an inner one; a test derives from it to watch what it
// needs. `call_text` is left to ToolHost's own (the text of `call`'s value), so the tools read
// through it from the inner host's values, which tests compare with the inner host's own text.
class ForwardingHost : public ToolHost {
  public:
    explicit ForwardingHost(std::shared_ptr<ToolHost> inner) : inner_(std::move(inner)) {}

    engine::ApiResult<nlohmann::json> call(std::string_view operation,
                                           nlohmann::json args) override {
        return inner_->call(operation, std::move(args));
    }
    engine::Settings settings() override { return inner_->settings(); }
    bool token_matches(std::string_view token) override { return inner_->token_matches(token); }
    void note_ai_seen(std::string_view client, std::string_view text) override {
        inner_->note_ai_seen(client, text);
    }
    void emit_ai_change(std::string_view client, std::string_view action,
                        std::optional<std::int64_t> undo) override {
        inner_->emit_ai_change(client, action, undo);
    }
    core::Result<std::int64_t, std::string> apply_keyword_tags(std::int64_t product,
                                                               std::string_view tag,
                                                               const std::vector<std::int64_t>& ids,
                                                               bool on,
                                                               std::string_view by) override {
        return inner_->apply_keyword_tags(product, tag, ids, on, by);
    }
    core::Result<std::int64_t, std::string> set_translation(
        const std::vector<std::pair<std::string, std::string>>& pairs, std::string_view lang,
        std::string_view by) override {
        return inner_->set_translation(pairs, lang, by);
    }
    core::Result<std::int64_t, std::string> suggest_draft(
        std::int64_t product, std::string_view store, std::string_view lang,
        const std::map<std::string, std::string>& fields, std::string_view reason,
        std::string_view by) override {
        return inner_->suggest_draft(product, store, lang, fields, reason, by);
    }
    std::optional<std::string> found_app_store(std::int64_t id) override {
        return inner_->found_app_store(id);
    }
    core::Result<std::int64_t, std::string> log_product_added(std::int64_t product,
                                                              std::string_view by) override {
        return inner_->log_product_added(product, by);
    }

  private:
    std::shared_ptr<ToolHost> inner_;
};

}  // namespace velmora::mcp::testing
