// The Google Play operations: the stored Google Play places of a product's keywords, the user's
// permission for those checks, and the user's proxy (tested before it is saved).
#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "dispatch/operation_table.hpp"
#include "ops/op_support.hpp"
#include "velmora/api/records/play_records.hpp"
#include "velmora/core/stores/country_code.hpp"
#include "velmora/core/text/text.hpp"
#include "velmora/db/keywords/keyword_table.hpp"
#include "velmora/db/library/library.hpp"
#include "velmora/db/results/play_lists.hpp"
#include "velmora/engine/checks/play_consent.hpp"
#include "velmora/engine/host/secrets.hpp"
#include "velmora/engine/host/settings.hpp"
#include "velmora/engine/host/update_settings.hpp"
#include "velmora/stores/http/hosts.hpp"
#include "velmora/stores/http/http_client.hpp"
#include "velmora/stores/http/http_url.hpp"
#include "velmora/stores/http/store_client.hpp"
#include "velmora/stores/http/store_error.hpp"
#include "velmora/stores/play/play_route.hpp"

namespace velmora::api {
namespace {

using engine::ApiResult;
using nlohmann::json;

ApiResult<json> play_ranks(Call& call) {
    auto& db = *call.engine->db;
    auto product_id = TRY(call.args.id("product"));
    auto product = TRY(from_db(db::get_product(db, product_id)));
    auto country = TRY(call.args.text("country"));
    auto app = TRY(call.args.optional_id("app"));
    if (!app && product.play)
        app = product.play->id;

    json rows = json::array();
    const auto code = core::CountryCode::from(country);
    if (app && code) {
        auto table = TRY(from_db(db::keyword_table(db, product_id, code, core::Platform::iphone)));
        std::vector<std::int64_t> queries;
        queries.reserve(table.rows.size());
        for (const auto& row : table.rows)
            queries.push_back(row.query_id);
        auto ranks = TRY(from_db(db::read_play_ranks(db, *app, queries)));
        for (const auto& rank : ranks)
            rows.push_back(play_rank_json(rank));
    }
    const bool on = engine::settings_snapshot(*call.engine).play_ranks != "off";
    return json{{"on", on}, {"rows", std::move(rows)}};
}

json settings_answer(engine::Engine& engine) {
    return engine::serialize_settings(engine::settings_snapshot(engine));
}

ApiResult<json> play_consent(Call& call) {
    auto kind = TRY(call.args.text("kind"));
    TRY(engine::record_play_consent(*call.engine, kind));
    return settings_answer(*call.engine);
}

// Whether the text is an absolute URL of a scheme without host rules: it starts with a scheme
// and its colon (a letter, then letters, digits, "+", "-" or "."), as "proxy.local:8080" does
// with the scheme "proxy.local", and the scheme is none of those whose URLs need a host.
bool has_other_scheme(std::string_view text) {
    auto is_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (text.empty() || !is_letter(text.front()))
        return false;
    for (std::size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ':') {
            std::string scheme(text.substr(0, i));
            for (auto& ch : scheme)
                ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
            for (std::string_view special : {"http", "https", "ws", "wss", "ftp", "file"})
                if (scheme == special)
                    return false;
            return true;
        }
        if (!is_letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
            return false;
    }
    return false;
}

// The port a proxy address reaches: its own, or its scheme's.
std::uint16_t effective_port(const stores::Url& url) {
    return url.port().value_or(url.scheme() == "https" ? 443 : 80);
}

// Whether the stored password belongs to `address`: the saved proxy has the same scheme, host,
// port and user. Any other address never gets it, so a password is not sent to a new host.
bool same_proxy(const stores::Url& address, const std::optional<std::string>& saved) {
    if (!saved)
        return false;
    auto old = stores::Url::parse(*saved);
    return old && old->scheme() == address.scheme() && old->host() == address.host() &&
           effective_port(*old) == effective_port(address) && old->user() == address.user();
}

// The outcome of the test request through the proxy.
ApiResult<void> test_proxy(const stores::HttpClient& client, std::stop_token stop) {
    auto url = stores::Url::parse(stores::proxy_check_url);
    if (!url)
        return std::unexpected(engine::make_api_error(engine::api_code::internal,
                                                      engine::api_message::internal, url.error()));
    stores::HttpRequest request{.url = std::move(*url),
                                .headers = {},
                                .body_limit = 64 * 1024,
                                .read_body_for = [](std::uint16_t) { return false; },
                                .allow_redirect = [](const stores::Url&) { return false; },
                                .stop = stop,
                                .public_addresses_only = false};
    std::uint16_t status = 0;
    if (auto answer = client.get(request)) {
        status = answer->status;
    } else if (answer.error().proxy_status != 0) {
        status = answer.error().proxy_status;
    } else {
        return std::unexpected(engine::validation_error("The proxy did not answer."));
    }
    if (status >= 200 && status <= 299)
        return {};
    if (status == 407)
        return std::unexpected(
            engine::validation_error("The proxy asked for a user name and password."));
    return std::unexpected(engine::validation_error(fmt::format("The proxy answered {}.", status)));
}

ApiResult<json> play_proxy(Call& call) {
    auto& engine = *call.engine;
    auto& secrets = *engine.secrets;
    auto typed = TRY(call.args.text("address"));
    std::optional<std::string> password;
    if (auto given = call.args.lenient_text("password")) {
        auto trimmed = core::trim_white_space(*given);
        if (!trimmed.empty())
            password = std::string(trimmed);
    }
    const std::string address{core::trim_white_space(typed)};

    if (address.empty()) {
        secrets.delete_secret(stores::kPlayProxySecret);
        TRY(engine::update_settings(engine, json{{"playProxy", nullptr}}));
        engine::apply_play_route(engine);
        return settings_answer(engine);
    }

    auto url = stores::Url::parse(address);
    if (!url && !has_other_scheme(address))
        return std::unexpected(
            engine::validation_error("Write it like http://host:port or http://user@host:port."));
    if (!url)
        return std::unexpected(
            engine::validation_error("Only http and https proxies, with a host and a port."));
    if ((url->scheme() != "http" && url->scheme() != "https") || url->host().empty())
        return std::unexpected(
            engine::validation_error("Only http and https proxies, with a host and a port."));
    auto without_password = url->with_password("");
    if (!without_password)
        return std::unexpected(
            engine::validation_error("Write it like http://host:port or http://user@host:port."));
    std::string saved = std::move(*without_password);

    // The test runs with the password given, else one written in the address, else the stored
    // one, which is tried only for the proxy it was saved with.
    const auto current = engine::settings_snapshot(engine).play_proxy;
    const bool same = same_proxy(*url, current);
    std::optional<std::string> test_password = password;
    if (!test_password && !url->password().empty())
        test_password = url->password();
    if (!test_password && same)
        test_password = secrets.read_secret(stores::kPlayProxySecret);
    std::optional<std::string_view> given;
    if (test_password)
        given = *test_password;
    const std::string test_address = stores::proxy_url_with_password(saved, given).value_or(saved);

    auto options = engine.store ? engine.store->http_options() : stores::store_http_options();
    options.connect_timeout = std::chrono::seconds(15);
    options.total_timeout = std::chrono::seconds(45);
    options.max_redirects = 0;
    auto client = stores::build_proxied_client(test_address, options);
    if (!client)
        return std::unexpected(
            engine::validation_error(stores::display_store_error(client.error())));
    TRY(test_proxy(**client, call.stop));

    // Kept: the password given, else one written in the address.
    std::optional<std::string> keep = password;
    if (!keep && !url->password().empty())
        keep = url->password();
    if (keep) {
        if (auto written = secrets.write_secret(stores::kPlayProxySecret, *keep); !written)
            return std::unexpected(engine::validation_error(written.error()));
    } else if (!same) {
        // A password saved for another proxy does not follow the user to this one.
        secrets.delete_secret(stores::kPlayProxySecret);
    }
    while (saved.ends_with('/'))
        saved.pop_back();
    TRY(engine::update_settings(engine, json{{"playProxy", saved}}));
    engine::apply_play_route(engine);
    return settings_answer(engine);
}

}  // namespace

void add_play_operations(OperationTable& table) {
    table.emplace("play.ranks", play_ranks);
    table.emplace("play.consent", play_consent);
    table.emplace("play.proxy", play_proxy);
}

}  // namespace velmora::api
