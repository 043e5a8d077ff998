/*
 * Translates waiting keywords into English through DeepL and stores the results in the database.
 * spawn_translation starts one background task, which calls translate_with_deepl; that takes
 * keywords in batches, has translate_batch send them, and writes the answers back until no
 * keywords are left. Requests, including the key check, go through send_to_deepl, which picks the
 * base address from the key and turns failures into errors fit to show. The running and again
 * flags on the engine are shared between threads and are touched under translation_mutex.
 */
#include "velmora/engine/translate/deepl_translation.hpp"

#include <fmt/format.h>
#include <unicode/unistr.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "velmora/core/json/strict_json_value.hpp"
#include "velmora/core/result.hpp"
#include "velmora/core/text/text.hpp"
#include "velmora/core/threads/thread.hpp"
#include "velmora/db/keywords/keyword_detail.hpp"
#include "velmora/db/keywords/translation_batch.hpp"
#include "velmora/engine/host/engine.hpp"
#include "velmora/engine/host/engine_status.hpp"
#include "velmora/engine/host/secrets.hpp"
#include "velmora/engine/platform/logging.hpp"
#include "velmora/engine/service/service_http.hpp"

namespace velmora::engine {
namespace {

// Lowers by Unicode rules through ICU, so letters outside ASCII also compare equal regardless of
// case.
std::string unicode_lower(std::string_view text) {
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
        .toLower()
        .toUTF8String(out);
    return out;
}

// The transport's text with the request's address taken out, so that no address reaches the
// error or the log.
std::string without_address(std::string text, const std::string& url, std::string_view base) {
    // The full address goes first. Were the host replaced first, the address would no longer match
    // as a whole and its scheme and path would stay in the text.
    for (const std::string_view part : {std::string_view(url), base}) {
        // An empty part is found at position 0 of any text, so the replacing loop below would not
        // end.
        if (part.empty())
            continue;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part))
            text.replace(at, part.size(), "DeepL");
    }
    return text;
}

// One request to DeepL under the key's base address: the answer of status 200, or the error a
// person is shown (the transport's text without the address).
ApiResult<ServiceHttpAnswer> send_to_deepl(const DeeplOptions& options, const std::string& key,
                                           std::string method, std::string_view path,
                                           std::optional<std::string> body,
                                           std::stop_token stop = {}) {
    const auto& base = deepl_base_for(options, key);
    const std::string url = base + std::string(path);
    // The scheme is cut off because a transport message may name the host alone, as in "could not
    // resolve" errors. The view points into base, which belongs to options.
    std::string_view host = base;
    if (const auto scheme = host.find("://"); scheme != std::string_view::npos)
        host.remove_prefix(scheme + 3);

    ServiceHttpOptions http_options;
    http_options.user_agent = service_user_agent();
    // Connecting may not take longer than the whole request is allowed, so the shorter of the two
    // limits applies.
    http_options.connect_timeout = std::min(http_options.connect_timeout, options.timeout);
    http_options.total_timeout = options.timeout;
    http_options.test_transport = options.test_transport;
    auto http = make_service_http(std::move(http_options));
    if (!http)
        return std::unexpected(deepl_unreachable(http.error()));

    ServiceHttpRequest request;
    request.stop = std::move(stop);
    request.method = std::move(method);
    request.url = url;
    request.headers = {{"authorization", fmt::format("DeepL-Auth-Key {}", key)}};
    // A request without a body, such as the GET of the key check, carries no content type either.
    if (body) {
        request.headers.emplace_back("content-type", "application/json");
        request.body = std::move(body);
    }
    auto answer = (*http)->send(request);
    if (!answer)
        return std::unexpected(deepl_unreachable(without_address(answer.error(), url, host)));
    if (answer->status != 200)
        return std::unexpected(deepl_status_error(answer->status));
    return std::move(*answer);
}

// The translations of one batch, in batch order.
ApiResult<std::vector<std::string>> translate_batch(const DeeplOptions& options,
                                                    const std::string& key,
                                                    const std::vector<std::string>& texts,
                                                    std::stop_token stop) {
    nlohmann::ordered_json body;
    body["target_lang"] = "EN-US";
    body["text"] = texts;
    auto answer =
        TRY(send_to_deepl(options, key, "POST", "/v2/translate", body.dump(), std::move(stop)));

    // Read with the nesting limit of every outside text.
    auto read = core::parse_json_value(answer.body);
    if (!read) {
        return std::unexpected(deepl_unreachable(read.error().text()));
    }
    const nlohmann::json parsed = std::move(*read);
    const auto unexpected = [] {
        return std::unexpected(make_api_error(api_code::deepl, api_message::deepl_unexpected));
    };
    if (!parsed.is_object())
        return unexpected();
    const auto list = parsed.find("translations");
    // Answers are matched to the texts by position alone, so a list of another length is refused
    // as a whole; otherwise a keyword could get its neighbour's translation.
    if (list == parsed.end() || !list->is_array() || list->size() != texts.size())
        return unexpected();
    std::vector<std::string> out;
    out.reserve(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const auto& element = (*list)[i];
        // An element without a readable text becomes an empty translation instead of failing the
        // batch, and it keeps its place so that later positions still match.
        std::string text;
        if (element.is_object()) {
            const auto t = element.find("text");
            if (t != element.end() && t->is_string())
                text = std::string(core::trim_white_space(t->get_ref<const std::string&>()));
        }
        // A translation that differs from the keyword at most in case tells the reader nothing new
        // and is stored as empty: "photo" answered with "Photo" gives "".
        if (unicode_lower(text) == unicode_lower(texts[i]))
            text.clear();
        out.push_back(std::move(text));
    }
    return out;
}

}  // namespace

// Asks for the usage figures, which needs a valid key but translates nothing. No stop token is
// passed, so the request is bounded by the time-out alone.
ApiResult<void> check_deepl_key(const DeeplOptions& options, const std::string& key) {
    auto answer = TRY(send_to_deepl(options, key, "GET", "/v2/usage", std::nullopt));
    // Only whether it reads matters, under the nesting limit of every outside text.
    if (!core::parse_json_value(answer.body))
        return std::unexpected(deepl_unreachable("the answer is not JSON"));
    return {};
}

// Keys of DeepL's free plan end in ":fx" and belong to a separate host. The result refers to a
// member of options, which must outlive it.
const std::string& deepl_base_for(const DeeplOptions& options, std::string_view key) {
    return key.ends_with(":fx") ? options.free_base : options.paid_base;
}

ApiError deepl_unreachable(std::string detail) {
    return make_api_error(api_code::deepl, api_message::deepl_unreachable, std::move(detail));
}

// Separates what the user can act on, a refused key (401, 403) or a used-up quota (456), from the
// rest. Another status, such as 503, gives the "later" message with "503" as its detail.
ApiError deepl_status_error(int status) {
    if (status == 401 || status == 403)
        return make_api_error(api_code::deepl, api_message::deepl_unknown_key);
    if (status == 456)
        return make_api_error(api_code::deepl, api_message::deepl_quota);
    return make_api_error(api_code::deepl, api_message::deepl_later, std::to_string(status));
}

bool has_deepl_key(Engine& engine) {
    return engine.secrets && engine.secrets->read_secret(secret_entry::deepl).has_value();
}

// Returns how many translations were stored; no secret store or no key counts as 0, not as an
// error. The key is read once, so a key changed meanwhile applies from the next call. If a later
// batch fails, the batches already stored stay in the database although the error replaces the
// count.
ApiResult<std::uint64_t> translate_with_deepl(Engine& engine, const DeeplOptions& options) {
    if (!engine.secrets)
        return 0;
    const auto key = engine.secrets->read_secret(secret_entry::deepl);
    if (!key)
        return 0;
    std::uint64_t stored = 0;
    for (;;) {
        // Checked between batches; a request already under way is reached through the stop token
        // passed to translate_batch.
        if (engine.stopping.load())
            return stored;
        auto batch = TRY(from_db(db::keywords_to_translate(*engine.db, kTranslationBatch)));
        if (batch.empty())
            return stored;
        auto translations = translate_batch(options, *key, batch, engine.stop.get_token());
        if (!translations)
            return std::unexpected(std::move(translations.error()));
        std::vector<std::pair<std::string, std::string>> pairs;
        pairs.reserve(batch.size());
        // Both lists have the same length because translate_batch refuses any other answer. The
        // keywords can be moved out here since the request is finished.
        for (std::size_t i = 0; i < batch.size(); ++i)
            pairs.emplace_back(std::move(batch[i]), std::move((*translations)[i]));
        auto n = TRY(from_db(db::set_translation(*engine.db, pairs, "en", "DeepL")));
        // If nothing was stored, the next query could return the same keywords, and the loop would
        // send them to DeepL without end.
        if (n == 0)
            return stored;
        stored += n;
        emit_library_changed(engine);
    }
}

// Keeps at most one translation running. A call made meanwhile sets translation_again, so three
// calls during one run lead to a single further run, which picks up keywords added since. The
// running task keeps the options it was started with.
void spawn_translation(const std::shared_ptr<Engine>& engine, DeeplOptions options) {
    {
        std::lock_guard lock(engine->translation_mutex);
        if (engine->stopping.load())
            return;
        if (engine->translation_running) {
            engine->translation_again = true;
            return;
        }
        // Set under the lock before the task exists, so a second caller arriving at once sees it
        // and does not start another.
        engine->translation_running = true;
    }
    // The engine's stop joins the translation, which holds the engine by reference only.
    engine->side_tasks.spawn([&engine = *engine, options = std::move(options)] {
        for (;;) {
            auto done = translate_with_deepl(engine, options);
            if (!done)
                translate_log().info("translate: {}", api_error_text(done.error()));
            // The again flag is read and the running flag cleared under one lock. A concurrent
            // spawn_translation therefore either leaves its request in time to be seen here or
            // finds nothing running and starts a new task. The lock is released before the next
            // round translates.
            std::lock_guard lock(engine.translation_mutex);
            if (!engine.translation_again) {
                engine.translation_running = false;
                engine.translation_ended.notify_all();
                return;
            }
            engine.translation_again = false;
        }
    });
}

// Returns at once when nothing runs. Further rounds asked for during a run are waited for too,
// since the running flag stays set between them.
void wait_for_translation(Engine& engine) {
    std::unique_lock lock(engine.translation_mutex);
    engine.translation_ended.wait(lock, [&] { return !engine.translation_running; });
}

bool translation_running(Engine& engine) {
    std::lock_guard lock(engine.translation_mutex);
    return engine.translation_running;
}

// The static pointer keeps the logger alive, so the returned reference stays valid after the call.
spdlog::logger& translate_log() {
    static const auto logger = log_target("velmora_engine::translate");
    return *logger;
}

}  // namespace velmora::engine
