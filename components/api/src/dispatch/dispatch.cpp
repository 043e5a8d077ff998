/*
 * Carries a call from its name to the operation that answers it. `run_call` does the shared work
 * for both tables: it refuses arguments nested too deeply, finds the operation, runs it, turns its
 * exceptions into an ApiError and logs a failure. One table holds operations that answer with a
 * JSON value, the other those that answer with a function writing JSON text. `dispatch_text`
 * prefers the second and otherwise dumps the value from `dispatch_call`, so its caller gets text
 * either way.
 */
#include "velmora/api/dispatch/dispatch.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <type_traits>

#include "dispatch/operation_table.hpp"
#include "velmora/core/json/strict_json_value.hpp"
#include "velmora/core/text/utf8.hpp"
#include "velmora/engine/host/crash_report.hpp"
#include "velmora/engine/platform/logging.hpp"

namespace velmora::api {
namespace {

// Kept by hand beside the tables: `run_call` never reads it, so a new operation needs its name
// here as well as its entry in a table. The size must follow: a name too many does not compile,
// but one too few leaves an empty name at the end.
constexpr std::array<std::string_view, 121> kOperationNames = {
    // Session and status
    "boot",
    "status",
    "status.sources",
    "status.countries",
    "pause",
    "settings.set",
    "library",
    "search",
    "outbox",
    // Checking, undo and events
    "check.all",
    "check.product",
    "check.tracked",
    "check.queries",
    "checks.failed",
    "checks.coverage",
    "changes",
    "undo",
    "events",
    // Products, folders, competitors, developers
    "product.add",
    "product.rename",
    "product.pause",
    "product.link",
    "product.unlinkPlay",
    "product.countries",
    "product.removeCountry",
    "product.delete",
    "product.move",
    "idea",
    "idea.toApp",
    "folder.add",
    "folder.rename",
    "folder.delete",
    "rival.add",
    "rival.link",
    "rival.delete",
    "developers",
    "developer.watch",
    "developer.unwatch",
    // Alerts and alert channels
    "alerts.sample",
    "channels",
    "channel.add",
    "channel.confirm",
    "channel.remove",
    "channel.test",
    // Keywords, tags, notes, Google Play
    "keywords",
    "keywords.add",
    "keywords.delete",
    "keywords.copy",
    "keyword.note",
    "keyword.detail",
    "keyword.history",
    "keyword.day",
    "keyword.results",
    "tags",
    "tag.add",
    "tag.set",
    "tag.rename",
    "tag.delete",
    "note.add",
    "note.edit",
    "note.delete",
    "play.ranks",
    "play.consent",
    "play.proxy",
    // Support and crash reports
    "tickets",
    "tickets.read",
    "ticket.new",
    "ticket.reply",
    "ticket.close",
    "crash",
    "crash.note",
    "crash.answer",
    // Store data
    "overview",
    "spread",
    "sides",
    "shared",
    "page",
    "page.changes",
    "happenings",
    "charts",
    "charts.movers",
    "app.charts",
    // Reviews and ratings
    "app.reviews",
    "app.reviewsWaiting",
    "app.readReviews",
    "app.ratings",
    "app.ratingDays",
    "topics",
    "topics.langs",
    "topic.add",
    "topic.delete",
    // Research and discovery
    "find",
    "starters",
    "research",
    "hints",
    "popular",
    "discover",
    "compare",
    "suggest.tail",
    "suggest.trends",
    "suggest.brands",
    "suggest.lists",
    // Data, export and import
    "backups",
    "backup.now",
    "backup.restore",
    "data.delete",
    "export.keywords",
    "export.history",
    "export.chart",
    "export.rivals",
    "import.preview",
    "import.run",
    // Drafts, translation and the AI connection
    "draft",
    "draft.save",
    "draft.mark",
    "copy.check",
    "deepl",
    "deepl.set",
    "ai",
    "ai.setup",
    "ai.newToken",
};

// Built by the first caller, with others waiting until it is done, as the language promises for a
// local static. Nothing changes it afterwards, so concurrent calls read it without a lock.
const OperationTable& operations() {
    static const OperationTable table = [] {
        OperationTable built;
        add_session_operations(built);
        add_product_operations(built);
        add_check_operations(built);
        add_alert_operations(built);
        add_ticket_operations(built);
        add_rival_operations(built);
        add_keyword_operations(built);
        add_tag_operations(built);
        add_note_operations(built);
        add_play_operations(built);
        add_ai_operations(built);
        add_review_operations(built);
        add_chart_operations(built);
        add_view_operations(built);
        add_backup_operations(built);
        add_export_operations(built);
        add_draft_operations(built);
        add_research_operations(built);
        add_suggest_operations(built);
        add_comparison_operations(built);
        add_deepl_operations(built);
        return built;
    }();
    return table;
}

// Only the names `dispatch_text` can answer without building a JSON value. `operation_available`
// and `dispatch_call` look in `operations()` alone, so a name held only here would be unknown to
// them.
const TextOperationTable& text_operations() {
    static const TextOperationTable table = [] {
        TextOperationTable built;
        add_keyword_text_operations(built);
        add_comparison_text_operations(built);
        return built;
    }();
    return table;
}

// A failure that is the engine's own fault, not the caller's and not the store's or service's.
bool engine_fault(const engine::ApiError& error, bool unknown_operation) {
    namespace code = engine::api_code;
    // An unknown name fails with the code `not_found`, which is not in this list, so it has to
    // come in as a flag of its own.
    return unknown_operation || error.code == code::internal || error.code == code::disk_full ||
           error.code == code::data_damaged || error.code == code::data_too_new;
}

void log_failure(std::string_view method, const engine::ApiError& error, Caller caller,
                 bool unknown_operation) {
    auto text = fmt::format("{}: {} {}", error.code, error.message, error.detail.value_or(""));
    // A wrong argument from the shell is logged at info, the same mistake from another caller at
    // debug. An engine fault or an unknown operation is at info whoever called.
    const auto level = caller == Caller::shell || engine_fault(error, unknown_operation)
                           ? spdlog::level::info
                           : spdlog::level::debug;
    // The error may quote file paths, in an exception's text for instance, so they are shortened
    // before they reach the log.
    engine::log_target("velmora_engine::api")
        ->log(level, "method={} message={}", method, engine::shorten_paths(text));
}

}  // namespace

std::span<const std::string_view> operation_names() {
    return kOperationNames;
}

// Asks the table that calls are really run from, not the list of names.
bool operation_available(std::string_view name) {
    return operations().find(name) != operations().end();
}

namespace {

// Runs the operation of `table` named `method`, as `dispatch_call` says.
template <class Table>
auto run_call(const Table& table, const std::shared_ptr<engine::Engine>& engine,
              std::string_view method, nlohmann::json args, std::stop_token stop, Caller caller)
    -> std::invoke_result_t<typename Table::mapped_type, Call&> {
    // Lets a caller without arguments pass null. Any other value that is no object goes on as it
    // is, and `Args::raw` then finds no member in it.
    if (args.is_null())
        args = nlohmann::json::object();
    // Nothing nested deeper than any reader of outside JSON takes goes further.
    if (core::json_too_deep(args)) {
        // Comes before the lookup, so arguments that are too deep give this error even when the
        // operation does not exist; hence the false for `unknown_operation`.
        auto refused = argument_error("args", core::kTooDeepMessage);
        log_failure(method, refused, caller, false);
        return std::unexpected(std::move(refused));
    }
    // Holds the database for the whole request, whatever the engine does meanwhile.
    auto db = engine->db;

    auto found = table.find(method);
    std::invoke_result_t<typename Table::mapped_type, Call&> answer;
    if (found == table.end()) {
        // The name is the caller's own bytes. It is made valid UTF-8 first, because the message
        // may end up in JSON, whose strict dump throws on anything else.
        answer = std::unexpected(
            engine::make_api_error(engine::api_code::not_found,
                                   fmt::format(fmt::runtime(engine::api_message::no_such_operation),
                                               core::utf8_lossy(std::string(method)))));
    } else {
        // The reader works on this function's own `args`, which lives until the operation has
        // returned. The call is named by the table's key, which lasts as long as the program, and
        // not by `method`, a view of the caller's memory.
        Args reader(args);
        Call call{engine, reader, std::move(stop), found->first};
        // The JSON library's exceptions derive from std::exception, so their handler must stay
        // first; after the general one it would never run, and they would all be reported as
        // internal errors.
        try {
            answer = found->second(call);
        } catch (const nlohmann::json::exception& error) {
            answer = std::unexpected(engine::json_error_to_api({error.what(), 0, 0}));
        } catch (const std::exception& error) {
            answer = std::unexpected(engine::make_api_error(
                engine::api_code::internal, engine::api_message::internal, error.what()));
        }
    }
    // The one place where a failed operation is logged, whether it returned its error or threw.
    if (!answer)
        log_failure(method, answer.error(), caller, found == table.end());
    return answer;
}

}  // namespace

engine::ApiResult<nlohmann::json> dispatch_call(const std::shared_ptr<engine::Engine>& engine,
                                                std::string_view method, nlohmann::json args,
                                                std::stop_token stop, Caller caller) {
    return run_call(operations(), engine, method, std::move(args), std::move(stop), caller);
}

engine::ApiResult<std::string> dispatch_text(const std::shared_ptr<engine::Engine>& engine,
                                             std::string_view method, nlohmann::json args,
                                             std::stop_token stop, Caller caller,
                                             nlohmann::json::error_handler_t invalid) {
    const auto& texts = text_operations();
    // Looked up beforehand because `run_call` on this table would answer `not_found` for each
    // operation that only has a JSON form. A name in neither table gets that answer from
    // `dispatch_call`, and is logged once.
    if (texts.find(method) == texts.end()) {
        auto answer = TRY(dispatch_call(engine, method, std::move(args), std::move(stop), caller));
        // Dumped outside the handlers of `run_call`: with a strict `invalid`, a text that is not
        // UTF-8 throws to the caller of this function.
        return answer.dump(-1, ' ', false, invalid);
    }
    auto text = TRY(run_call(texts, engine, method, std::move(args), std::move(stop), caller));
    // The text is written only now, when `run_call` has returned and its arguments, its `Call` and
    // its hold on the database are gone. A text operation's function must therefore own what it
    // writes and not refer to any of them.
    return text(invalid);
}

}  // namespace velmora::api
