#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "velmora/mcp/server/tool_host.hpp"

namespace velmora::mcp::testing {

// A ToolHost with canned engine answers: every call is recorded, answered from the queue of its
// operation (the last answer repeats), or with NOT_FOUND when none was given.
class FakeHost final : public ToolHost {
  public:
    struct Call {
        std::string op;
        nlohmann::json args;
    };

    // Queues an answer (a JSON value) or, with `code`, an error.
    void answer(const std::string& op, nlohmann::json value) {
        std::lock_guard lock(mutex);
        answers[op].push_back(engine::ApiResult<nlohmann::json>(std::move(value)));
    }
    void fail(const std::string& op, std::string code, std::string message) {
        std::lock_guard lock(mutex);
        answers[op].push_back(std::unexpected(engine::ApiError{code, message, {}, {}}));
    }

    engine::ApiResult<nlohmann::json> call(std::string_view op, nlohmann::json args) override {
        if (before_call)
            before_call(op);
        std::lock_guard lock(mutex);
        calls.push_back({std::string(op), args});
        auto it = answers.find(std::string(op));
        if (it == answers.end() || it->second.empty()) {
            return std::unexpected(engine::ApiError{"NOT_FOUND", "no canned answer", {}, {}});
        }
        auto out = it->second.front();
        if (it->second.size() > 1) {
            it->second.pop_front();
        }
        return out;
    }
    engine::Settings settings() override {
        std::lock_guard lock(mutex);
        return current;
    }
    bool token_matches(std::string_view t) override {
        std::lock_guard lock(mutex);
        ++token_reads;
        return t == token;
    }
    void note_ai_seen(std::string_view client, std::string_view text) override {
        std::lock_guard lock(mutex);
        seen.push_back({std::string(client), std::string(text)});
    }
    void emit_ai_change(std::string_view client, std::string_view action,
                        std::optional<std::int64_t> undo) override {
        std::lock_guard lock(mutex);
        events.push_back({{"text", std::string(client) + " " + std::string(action)},
                          {"type", "ai-change"},
                          {"undo", undo ? nlohmann::json(*undo) : nlohmann::json()}});
        events.push_back({{"type", "library"}});
    }
    core::Result<std::int64_t, std::string> apply_keyword_tags(std::int64_t product,
                                                               std::string_view tag,
                                                               const std::vector<std::int64_t>& ids,
                                                               bool on,
                                                               std::string_view by) override {
        std::lock_guard lock(mutex);
        calls.push_back(
            {"(apply_keyword_tags)",
             {{"by", by}, {"ids", ids}, {"on", on}, {"product", product}, {"tag", tag}}});
        return storage_answer;
    }
    core::Result<std::int64_t, std::string> set_translation(
        const std::vector<std::pair<std::string, std::string>>& pairs, std::string_view lang,
        std::string_view by) override {
        std::lock_guard lock(mutex);
        nlohmann::json list = nlohmann::json::array();
        for (const auto& [k, v] : pairs)
            list.push_back({k, v});
        calls.push_back({"(set_translation)", {{"by", by}, {"lang", lang}, {"pairs", list}}});
        return storage_answer;
    }
    core::Result<std::int64_t, std::string> suggest_draft(
        std::int64_t product, std::string_view store, std::string_view lang,
        const std::map<std::string, std::string>& fields, std::string_view reason,
        std::string_view by) override {
        std::lock_guard lock(mutex);
        calls.push_back({"(suggest_draft)",
                         {{"by", by},
                          {"fields", fields},
                          {"lang", lang},
                          {"product", product},
                          {"reason", reason},
                          {"store", store}}});
        return storage_answer;
    }
    std::optional<std::string> found_app_store(std::int64_t id) override {
        std::lock_guard lock(mutex);
        calls.push_back({"(get_app)", {{"id", id}}});
        auto it = found.find(id);
        if (it == found.end())
            return std::nullopt;
        return it->second;
    }
    core::Result<std::int64_t, std::string> log_product_added(std::int64_t product,
                                                              std::string_view by) override {
        std::lock_guard lock(mutex);
        calls.push_back({"(log_product_added)", {{"by", by}, {"product", product}}});
        return storage_answer;
    }

    // The operations called, in order.
    std::vector<std::string> ops() {
        std::lock_guard lock(mutex);
        std::vector<std::string> out;
        for (const auto& c : calls)
            out.push_back(c.op);
        return out;
    }
    // The arguments of the first call of `op` (null when it was not called).
    nlohmann::json args_of(const std::string& op) {
        std::lock_guard lock(mutex);
        for (const auto& c : calls)
            if (c.op == op)
                return c.args;
        return nullptr;
    }

    // Runs before each engine call, outside the lock (a test may block there).
    std::function<void(std::string_view)> before_call;
    std::mutex mutex;
    std::map<std::string, std::deque<engine::ApiResult<nlohmann::json>>> answers;
    std::vector<Call> calls;
    std::vector<std::pair<std::string, std::string>> seen;
    std::vector<nlohmann::json> events;
    engine::Settings current;
    std::string token = "secret-token-0123456789";
    int token_reads = 0;
    core::Result<std::int64_t, std::string> storage_answer = std::int64_t{77};
    std::map<std::int64_t, std::string> found;
};

}  // namespace velmora::mcp::testing
