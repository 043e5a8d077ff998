/*
 * Sends store requests at a limited rate and turns the answers into text or a StoreError.
 * store_get checks the address, picks a rate limit, waits for a slot and then hands over to
 * send_store_request, which does the exchange and sorts the status codes. The client holds what
 * these calls share: the HTTP client, the limits, and the rules, speed and route, which can be
 * replaced while requests run because each has its own lock.
 */
#include "velmora/stores/http/store_client.hpp"

#include <limits>
#include <mutex>

#include "velmora/core/text/utf8.hpp"
#include "velmora/stores/http/hosts.hpp"
#include "velmora/stores/read/rules.hpp"

namespace velmora::stores {
namespace {

constexpr std::string_view kAcceptLanguage = "en-US,en;q=0.8";

core::Clock& clock_of(const StoreClientOptions& options) {
    return options.clock != nullptr ? *options.clock : core::system_clock();
}

Jitter& jitter_of(const StoreClientOptions& options) {
    return options.jitter != nullptr ? *options.jitter : thread_jitter();
}

}  // namespace

// Members are initialised in declaration order, so clock_ must be declared before lookup_limit_,
// which uses it. Without rules in the options, the default rules apply.
StoreClient::StoreClient(std::shared_ptr<const HttpClient> http, const StoreClientOptions& options)
    : http_(std::move(http)),
      clock_(clock_of(options)),
      lookup_limit_(kLookupsPerMinute, clock_, jitter_of(options)),
      rules_(options.rules ? options.rules : std::make_shared<const Rules>(default_rules())) {
    // The enum value is the index into limits_, and a source absent from all_job_sources gets no
    // RateLimit here.
    for (const auto source : all_job_sources) {
        limits_[static_cast<std::size_t>(source)] =
            std::make_unique<RateLimit>(job_source_per_minute(source), clock_, jitter_of(options));
    }
}

// The caller shares ownership, so its rules stay alive even if set_rules replaces them meanwhile.
std::shared_ptr<const Rules> StoreClient::rules() const {
    std::shared_lock guard(rules_mutex_);
    return rules_;
}

void StoreClient::set_rules(std::shared_ptr<const Rules> rules) {
    std::unique_lock guard(rules_mutex_);
    // After the swap the parameter holds the old rules, which are released after the guard has
    // unlocked.
    rules_.swap(rules);
}

double StoreClient::speed() const {
    std::shared_lock guard(speed_mutex_);
    return speed_;
}

void StoreClient::set_speed(double speed) {
    std::unique_lock guard(speed_mutex_);
    speed_ = speed;
}

PlayRoute StoreClient::play_route() const {
    std::shared_lock guard(route_mutex_);
    return route_;
}

void StoreClient::set_play_route(PlayRoute route) {
    std::unique_lock guard(route_mutex_);
    std::swap(route_, route);
    // The previous route (and its proxy client, unless a search holds a copy) goes here,
    // outside the lock.
}

StoreResult<std::shared_ptr<StoreClient>> build_store_client(const StoreClientOptions& options) {
    auto http = TRY(build_http_client(options.http));
    return std::make_shared<StoreClient>(std::move(http), options);
}

double current_speed(const StoreClient& client) {
    return client.speed();
}

std::shared_ptr<const Rules> current_rules(const StoreClient& client) {
    return client.rules();
}

// Hosts other than the Play web host pass. On that host only the app details path is allowed, with
// no query or just id, hl and gl: id=x&hl=en passes, id=x&page=2 does not. Names are compared
// after decoding, so %69d counts as id.
bool is_allowed_play_page(const Url& url) {
    if (!is_play_web_host(url.host())) {
        return true;
    }
    if (url.path() != "/store/apps/details") {
        return false;
    }
    if (!url.query()) {
        return true;
    }
    for (const auto& pair : query_pairs(*url.query())) {
        if (pair.name != "id" && pair.name != "hl" && pair.name != "gl") {
            return false;
        }
    }
    return true;
}

// Reads whole seconds only: 120 and +120 both give 120, while an empty value, a lone plus sign or
// the date form gives none.
std::optional<std::chrono::seconds> parse_retry_after(std::string_view value) {
    for (const char c : value) {
        const auto b = static_cast<unsigned char>(c);
        if (!(b == '\t' || (b >= 32 && b <= 126))) {
            return std::nullopt;
        }
    }
    if (value.starts_with('+')) {
        value.remove_prefix(1);
    }
    if (value.empty()) {
        return std::nullopt;
    }
    std::uint64_t seconds = 0;
    for (const char c : value) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so the sum cannot wrap. With 1844674407370955161 read so far,
        // a next digit 5 gives exactly the 64-bit maximum and is accepted; a 6 is refused.
        if (seconds > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
            return std::nullopt;
        }
        seconds = seconds * 10 + digit;
    }
    // Keep within what a duration of seconds holds.
    if (seconds >
        static_cast<std::uint64_t>(std::numeric_limits<std::chrono::seconds::rep>::max())) {
        return std::nullopt;
    }
    return std::chrono::seconds(static_cast<std::chrono::seconds::rep>(seconds));
}

StoreResult<std::string> send_store_request(const HttpClient& http, const Url& url,
                                            const Headers& headers, std::stop_token stop,
                                            std::function<bool(const Url&)> allow_redirect) {
    HttpRequest request{url,  {}, kMaxBodyBytes, {}, std::move(allow_redirect), std::move(stop),
                        false};
    request.headers.reserve(headers.size() + 1);
    request.headers.emplace_back("accept-language", std::string(kAcceptLanguage));
    request.headers.insert(request.headers.end(), headers.begin(), headers.end());
    request.read_body_for = [](std::uint16_t status) { return status >= 200 && status <= 299; };

    auto response = http.get(request);
    if (!response) {
        return std::unexpected(classify_request_error(response.error()));
    }
    const auto status = response->status;
    // 403 is treated as slowing down, just like 429. The wait stays empty when the header is
    // absent or parse_retry_after cannot read it.
    if (status == 403 || status == 429) {
        std::optional<std::chrono::seconds> wait;
        if (const auto value = response->header("retry-after")) {
            wait = parse_retry_after(*value);
        }
        return std::unexpected(StoreError::slowed(wait));
    }
    // Must come before the general status check, which would report these two as plain HTTP
    // errors.
    if (status == 404 || status == 410) {
        return std::unexpected(StoreError::not_found());
    }
    if (status < 200 || status > 299) {
        return std::unexpected(StoreError::http(status));
    }
    return core::utf8_lossy(std::move(response->body));
}

StoreResult<std::string> store_get(StoreClient& client, std::string_view address,
                                   const Headers& headers, JobSource source, bool catch_up,
                                   std::stop_token stop) {
    auto url = Url::parse(address);
    if (!url) {
        return std::unexpected(StoreError::unreadable(url.error()));
    }
    // Checked before waiting, so a refused address uses up no slot. The same check is passed on
    // below for redirects.
    if (!is_allowed_play_page(*url)) {
        return std::unexpected(StoreError::not_allowed());
    }
    // Lookup calls share one limit whatever their source; other paths use the limit of the job
    // source.
    RateLimit& limit = url->path() == "/lookup" ? client.lookup_limit() : client.limit(source);
    // Read once, so a set_speed during the wait does not affect this call.
    const double speed = current_speed(client);
    if (!wait_for_slot(limit, speed, catch_up, stop)) {
        return std::unexpected(StoreError::offline());  // stopped while waiting
    }
    return send_store_request(client.http(), *url, headers, std::move(stop), is_allowed_play_page);
}

}  // namespace velmora::stores
