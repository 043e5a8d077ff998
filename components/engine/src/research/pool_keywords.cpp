/*
 * Fetches keyword rows for several apps from the service at the same time and waits for them under
 * one shared limit. fetch_pool_keywords_of starts one side task per key; each task stores its
 * answer in a shared PoolAnswers and lowers the count the caller waits on. The caller then cancels
 * what is still running and turns the answers into rows with pool_rows_of and read_pool_rows.
 * Failed and late answers show up as empty keyword lists, not as errors.
 */
#include "velmora/engine/research/pool_keywords.hpp"

#include <fmt/format.h>

#include <condition_variable>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>

#include "velmora/engine/host/engine.hpp"
#include "velmora/engine/service/service_call.hpp"

namespace velmora::engine {
namespace {

// Each byte outside the unreserved set becomes % and two hex digits, so "a b/c" turns into
// a%20b%2Fc. The unsigned char keeps bytes above 127 from being formatted as negative numbers.
std::string percent_encode(std::string_view text) {
    std::string out;
    for (const unsigned char c : text) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~';
        if (unreserved)
            out += static_cast<char>(c);
        else
            out += fmt::format("%{:02X}", c);
    }
    return out;
}

}  // namespace

std::string pool_keywords_path(std::string_view key, std::string_view country) {
    return fmt::format("/v1/pool/app/{}/keywords?country={}", percent_encode(key),
                       percent_encode(country));
}

// A malformed row, or one for another country, is skipped without dropping the rest. The country
// must match exactly, case included.
std::vector<PoolKeyword> read_pool_rows(const nlohmann::json& rows, std::string_view country) {
    std::vector<PoolKeyword> out;
    if (!rows.is_array())
        return out;
    for (const auto& row : rows) {
        if (!row.is_object())
            continue;
        const auto c = row.find("country");
        const auto k = row.find("keyword");
        const auto r = row.find("rank");
        if (c == row.end() || !c->is_string() || c->get_ref<const std::string&>() != country)
            continue;
        if (k == row.end() || !k->is_string() || r == row.end())
            continue;
        std::int64_t rank = 0;
        // The unsigned check has to come first: is_number_integer is also true for unsigned
        // values, so the range check would otherwise be passed over. A rank such as 3.0 is a float
        // and its row is skipped.
        if (r->is_number_unsigned()) {
            const auto u = r->get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                continue;
            rank = static_cast<std::int64_t>(u);
        } else if (r->is_number_integer()) {
            rank = r->get<std::int64_t>();
        } else {
            continue;
        }
        out.push_back({k->get<std::string>(), rank});
    }
    return out;
}

namespace {

// What the request threads hand back; shared with them, so a thread that answers after the
// caller stopped waiting writes into state that is still there.
struct PoolAnswers {
    // Asked once the caller stops waiting or the engine stops, so that requests still under way
    // end too.
    std::stop_source cancel;
    // Guards answers and left, which change together, so once left is 0 every slot is filled.
    std::mutex mutex;
    std::condition_variable_any arrived;
    std::vector<std::optional<ApiResult<nlohmann::json>>> answers;
    std::size_t left = 0;
};

std::vector<PoolKeyword> pool_rows_of(const ApiResult<nlohmann::json>& body,
                                      std::string_view country) {
    if (!body || !body->is_object())
        return {};
    const auto rows = body->find("keywords");
    if (rows == body->end())
        return {};
    return read_pool_rows(*rows, country);
}

}  // namespace

std::vector<PoolKeywords> fetch_pool_keywords_of(const std::shared_ptr<Engine>& engine,
                                                 std::span<const std::string> keys,
                                                 std::string_view country, std::stop_token stop,
                                                 std::chrono::milliseconds limit) {
    auto state = std::make_shared<PoolAnswers>();
    state->answers.resize(keys.size());
    state->left = keys.size();
    for (std::size_t slot = 0; slot < keys.size(); ++slot) {
        // The engine's stop joins the request, which holds the engine by reference only.
        engine->side_tasks.spawn(
            [&engine = *engine, state, slot, path = pool_keywords_path(keys[slot], country)] {
                // Passes an engine stop on to the requests' shared token. If the engine has
                // already been asked to stop, the callback runs at once and the request starts out
                // cancelled.
                const std::stop_callback on_stop(engine.stop.get_token(),
                                                 [&state] { state->cancel.request_stop(); });
                auto answer = call_service(engine, "GET", path, std::nullopt, std::nullopt,
                                           state->cancel.get_token());
                std::lock_guard lock(state->mutex);
                state->answers[slot] = std::move(answer);
                --state->left;
                state->arrived.notify_all();
            });
    }
    std::vector<PoolKeywords> out;
    out.reserve(keys.size());
    // Held until the return, so a late task cannot write a slot while it is being read.
    std::unique_lock lock(state->mutex);
    // Ends when all tasks have answered, when stop is requested or when limit runs out; with no
    // keys it ends at once.
    state->arrived.wait_for(lock, stop, limit, [&] { return state->left == 0; });
    state->cancel.request_stop();
    for (std::size_t slot = 0; slot < keys.size(); ++slot) {
        PoolKeywords entry{slot, {}};
        if (state->answers[slot])
            entry.keywords = pool_rows_of(*state->answers[slot], country);
        out.push_back(std::move(entry));
    }
    return out;
}

PoolKeywords fetch_pool_keywords(const std::shared_ptr<Engine>& engine, std::string_view key,
                                 std::string_view country, std::size_t slot,
                                 std::chrono::milliseconds limit) {
    const std::string keys[] = {std::string(key)};
    auto got = fetch_pool_keywords_of(engine, keys, country, {}, limit);
    // A single key is fetched as slot 0, so the caller's own slot number is put in afterwards.
    got.front().slot = slot;
    return std::move(got.front());
}

}  // namespace velmora::engine
