#include "velmora/engine/research/pool_keywords.hpp"

#include <fmt/format.h>

#include <future>
#include <limits>
#include <thread>

#include "velmora/engine/host/engine.hpp"
#include "velmora/engine/service/service_call.hpp"

namespace velmora::engine {
namespace {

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

PoolKeywords fetch_pool_keywords(const std::shared_ptr<Engine>& engine, std::string_view key,
                                 std::string_view country, std::size_t slot,
                                 std::chrono::milliseconds limit) {
    PoolKeywords out{slot, {}};
    auto answer = std::make_shared<std::promise<ApiResult<nlohmann::json>>>();
    auto arrived = answer->get_future();
    std::thread([engine, answer, path = pool_keywords_path(key, country)] {
        answer->set_value(call_service(*engine, "GET", path));
    }).detach();
    if (arrived.wait_for(limit) != std::future_status::ready)
        return out;
    const auto body = arrived.get();
    if (!body || !body->is_object())
        return out;
    const auto rows = body->find("keywords");
    if (rows == body->end())
        return out;
    out.keywords = read_pool_rows(*rows, country);
    return out;
}

}  // namespace velmora::engine
