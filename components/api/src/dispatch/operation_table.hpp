#pragma once

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <stop_token>
#include <string>
#include <string_view>

#include "velmora/api/dispatch/args.hpp"
#include "velmora/engine/host/api_error.hpp"
#include "velmora/engine/host/engine.hpp"

namespace velmora::api {

// What one operation works with: the engine, its arguments and the caller's stop token.
struct Call {
    const std::shared_ptr<engine::Engine>& engine;
    const Args& args;
    std::stop_token stop;
    // The operation's own name as matched.
    std::string_view method;
};

using Operation = engine::ApiResult<nlohmann::json> (*)(Call& call);

// The operations by name; each family adds its own.
using OperationTable = std::map<std::string, Operation, std::less<>>;

// An answer read but not yet written: writes its JSON text, byte for byte what the answer's
// JSON value would `dump(-1, ' ', false, invalid)` (a dump that throws throws here too).
using AnswerText = std::move_only_function<std::string(nlohmann::json::error_handler_t invalid)>;

// The operations that can answer with a text written straight from their rows (those of many
// rows), beside their JSON value in the operation table.
using TextOperation = engine::ApiResult<AnswerText> (*)(Call& call);
using TextOperationTable = std::map<std::string, TextOperation, std::less<>>;

// A text operation: `read` reads the answer's rows, `write` writes them as text when it is sent.
template <class Read, class Write>
engine::ApiResult<AnswerText> answer_text(Call& call, Read read, Write write) {
    auto rows = read(call);
    if (!rows)
        return std::unexpected(std::move(rows.error()));
    return AnswerText([rows = std::move(*rows), write](nlohmann::json::error_handler_t invalid) {
        return write(rows, invalid);
    });
}

void add_keyword_text_operations(TextOperationTable& table);
void add_comparison_text_operations(TextOperationTable& table);

void add_session_operations(OperationTable& table);
void add_product_operations(OperationTable& table);
void add_check_operations(OperationTable& table);
void add_alert_operations(OperationTable& table);
void add_ticket_operations(OperationTable& table);
void add_rival_operations(OperationTable& table);
void add_keyword_operations(OperationTable& table);
void add_tag_operations(OperationTable& table);
void add_note_operations(OperationTable& table);
void add_play_operations(OperationTable& table);
void add_ai_operations(OperationTable& table);
void add_review_operations(OperationTable& table);
void add_chart_operations(OperationTable& table);
void add_view_operations(OperationTable& table);
void add_backup_operations(OperationTable& table);
void add_export_operations(OperationTable& table);
void add_draft_operations(OperationTable& table);
void add_research_operations(OperationTable& table);
void add_suggest_operations(OperationTable& table);
void add_comparison_operations(OperationTable& table);
void add_deepl_operations(OperationTable& table);

}  // namespace velmora::api
