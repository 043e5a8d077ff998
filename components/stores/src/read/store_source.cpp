/*
 * Fetches store pages, searches, charts, hints, reviews and pictures, and hands each answer to the
 * matching reader. The text fetches share one path: check the arguments, build the address, send
 * it through `get` under a job source, then parse the body. Arguments that fail a check give "not
 * found" before any request is made, and a failed request returns its error without reaching a
 * reader. The app page readers also need rules, which are looked up between the answer and the
 * parsing. The object itself holds just the shared client and the catch-up flag, both set at
 * construction.
 */
#include "velmora/stores/read/store_source.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "read/text_util.hpp"
#include "velmora/core/stores/country.hpp"
#include "velmora/stores/apple/apple_page.hpp"
#include "velmora/stores/apple/apple_search.hpp"
#include "velmora/stores/apple/page_reviews.hpp"
#include "velmora/stores/apple/review_feed.hpp"
#include "velmora/stores/apple/search_hints.hpp"
#include "velmora/stores/apple/top_charts.hpp"
#include "velmora/stores/http/pictures.hpp"
#include "velmora/stores/http/store_client.hpp"
#include "velmora/stores/play/play_details.hpp"
#include "velmora/stores/read/rules.hpp"

namespace velmora::stores {
namespace {

// The rules of one page read, taken once the answer has arrived.
std::shared_ptr<const Rules> rules_now(const StoreClient& client) {
    // Without current rules, the built-in ones stand in, so the page readers always have a set to
    // work with. They are built once, on first need, and shared by later calls.
    if (auto rules = current_rules(client)) {
        return rules;
    }
    static const auto builtin = std::make_shared<const Rules>(default_rules());
    return builtin;
}

}  // namespace

// Checks the form, not whether the country exists: "us", "US" and "zz" pass, "usa" and "u1" do
// not. The ranges are spelled out to accept ASCII letters alone, whatever the locale.
bool is_address_country(std::string_view country) {
    return country.size() == 2 && std::all_of(country.begin(), country.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
           });
}

// The client must not be null, since the fetches dereference it without a check. Sharing ownership
// keeps it alive as long as this source.
StoreSource::StoreSource(std::shared_ptr<StoreClient> client, bool catch_up)
    : client_(std::move(client)), catch_up_(catch_up) {}

// Adds the catch-up flag to every request made here, so callers choose only the address, job
// source and headers.
StoreResult<std::string> StoreSource::get(const std::string& address, JobSource source,
                                          std::stop_token stop, const Headers& headers) {
    return store_get(*client_, address, headers, source, catch_up_, std::move(stop));
}

// The common body of the two public searches below, which send the same request and differ only in
// the fields read from the answer.
StoreResult<std::vector<core::AppInfo>> StoreSource::search(std::string_view term,
                                                            std::string_view country,
                                                            core::Platform platform,
                                                            std::stop_token stop,
                                                            AppFields fields) {
    if (!is_address_country(country)) {
        return std::unexpected(StoreError::not_found());
    }
    auto body = TRY(get(search_address(term, country, platform), JobSource::apple_search, stop));
    return read_itunes_results(body, fields);
}

StoreResult<std::vector<core::AppInfo>> StoreSource::app_store_search(std::string_view term,
                                                                      std::string_view country,
                                                                      core::Platform platform,
                                                                      std::stop_token stop) {
    return search(term, country, platform, std::move(stop), AppFields::all);
}

StoreResult<std::vector<core::AppInfo>> StoreSource::app_store_ranking(std::string_view term,
                                                                       std::string_view country,
                                                                       core::Platform platform,
                                                                       std::stop_token stop) {
    return search(term, country, platform, std::move(stop), AppFields::ranking);
}

StoreResult<std::vector<core::AppInfo>> StoreSource::lookup_apps(
    const std::vector<std::string>& ids, std::string_view country, std::stop_token stop) {
    if (!is_address_country(country)) {
        return std::unexpected(StoreError::not_found());
    }
    auto address = lookup_address(ids, country);
    // No address means there is nothing to ask for, which is an empty success and costs no
    // request. The country is checked first, so a malformed one is still "not found" even then.
    if (!address) {
        return std::vector<core::AppInfo>{};
    }
    auto body = TRY(get(*address, JobSource::apple_search, stop));
    return read_itunes_results(body);
}

StoreResult<PageRead> StoreSource::fetch_app_page(std::string_view id, std::string_view country,
                                                  std::stop_token stop) {
    // Both values go into the page address, so their form is checked before it is built.
    if (!all_ascii_digits(id) || !is_address_country(country)) {
        return std::unexpected(StoreError::not_found());
    }
    auto body = TRY(get(app_page_address(id, country), JobSource::apple_page, stop));
    // Taken after the wait, so rules that change while the request runs already apply to this
    // page. The local pointer keeps them alive until the reader returns.
    auto rules = rules_now(*client_);
    return read_app_page(body, id, *rules);
}

// Follows the same steps as the Apple page, with a package name check in place of the digit check
// and its own job source.
StoreResult<PageRead> StoreSource::fetch_play_app(std::string_view package,
                                                  std::string_view country, std::stop_token stop) {
    if (!is_play_package(package) || !is_address_country(country)) {
        return std::unexpected(StoreError::not_found());
    }
    auto body = TRY(get(play_page_address(package, country), JobSource::play, stop));
    auto rules = rules_now(*client_);
    return read_play_page(body, package, *rules);
}

StoreResult<std::vector<std::string>> StoreSource::fetch_hints(std::string_view text,
                                                               std::string_view country,
                                                               std::stop_token stop) {
    // A table lookup replaces the two-letter check because the request needs the country's
    // storefront number. A well-formed code that is not in the table is therefore "not found" as
    // well.
    const core::Country* row = core::country_by_code(country);
    if (row == nullptr) {
        return std::unexpected(StoreError::not_found());
    }
    // The address is built from the text alone; the country reaches the store only through this
    // header.
    auto body = TRY(get(hints_address(text), JobSource::apple_hints, stop,
                        {{"X-Apple-Store-Front", storefront_header(row->storefront)}}));
    return read_hints(body);
}

StoreResult<std::vector<core::AppInfo>> StoreSource::fetch_chart(
    ChartKind kind, const std::optional<std::string>& genre, std::string_view country,
    std::stop_token stop) {
    if (!is_address_country(country)) {
        return std::unexpected(StoreError::not_found());
    }
    auto body = TRY(get(chart_address(kind, genre, country), JobSource::apple_feeds, stop));
    return read_chart(body);
}

StoreResult<std::vector<StoreReview>> StoreSource::fetch_review_feed(std::string_view app_id,
                                                                     std::string_view country,
                                                                     std::uint32_t page,
                                                                     std::stop_token stop) {
    if (!is_address_country(country)) {
        return std::unexpected(StoreError::not_found());
    }
    auto body = TRY(get(review_feed_address(app_id, country, page, FeedForm::json),
                        JobSource::apple_feeds, stop));
    auto reviews = read_json_reviews(body);
    // An error or a filled list is final. Only a readable but empty JSON feed leads to the second
    // request, so a page with no reviews in either form costs two.
    if (!reviews || !reviews->empty()) {
        return reviews;
    }
    // From here the XML form decides the result: if its request or parsing fails, the caller gets
    // that error and not the empty list already read.
    auto xml = TRY(get(review_feed_address(app_id, country, page, FeedForm::xml),
                       JobSource::apple_feeds, stop));
    return read_xml_reviews(xml);
}

// Requests the same page as `fetch_app_page`, under the same job source, but reads the reviews
// from it and needs no rules. Calling both sends two requests.
StoreResult<std::vector<StoreReview>> StoreSource::fetch_page_reviews(std::string_view id,
                                                                      std::string_view country,
                                                                      std::stop_token stop) {
    if (!all_ascii_digits(id) || !is_address_country(country)) {
        return std::unexpected(StoreError::not_found());
    }
    auto body = TRY(get(app_page_address(id, country), JobSource::apple_page, stop));
    return read_page_reviews(body);
}

StoreResult<std::vector<std::uint8_t>> StoreSource::fetch_picture(std::string_view address,
                                                                  std::stop_token stop) {
    // The qualifier is needed, because the plain name would find this member function and not the
    // free one. This path does not go through `get`, so the catch-up flag plays no part.
    return stores::fetch_picture(*client_, address, std::move(stop));
}

// The answer has the same form as a search or lookup, so the same reader and job source serve it.
StoreResult<std::vector<core::AppInfo>> StoreSource::fetch_developer_apps(
    std::string_view developer_id, std::string_view country, std::stop_token stop) {
    if (!is_address_country(country)) {
        return std::unexpected(StoreError::not_found());
    }
    auto body =
        TRY(get(developer_apps_address(developer_id, country), JobSource::apple_search, stop));
    return read_itunes_results(body);
}

}  // namespace velmora::stores
