/*
 * Reads a JSON file of scripted answers and turns it into a fake app store and a fake online
 * service. load_fake_file gives the checked top-level object, which make_fake_store and
 * ScriptedService::from_file each take their own member from. The store side goes through small
 * readers that return either a value or a text beginning with the place in the file, and the first
 * failure stops the build. Unknown members are refused in most objects, so a misspelt name is
 * reported and not silently ignored. ScriptedService::send then plays its answers back under a
 * lock, using them up as it goes.
 */
#include "fake_file.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>

#include "velmora/core/json/strict_json.hpp"
#include "velmora/db/library/app_info.hpp"

namespace velmora::api_tool {
namespace {

using engine::testing::FakeSource;
using engine::testing::Script;
using nlohmann::json;

template <class T>
using Made = std::expected<T, std::string>;

// Refuses the members of `object` that are not among `known`, naming them.
Made<void> only_known(const json& object, const std::vector<std::string_view>& known,
                      const std::string& where) {
    // All unknown names are gathered before failing, so one run shows every misspelling in the
    // object.
    std::string unknown;
    for (const auto& [name, value] : object.items()) {
        if (std::find(known.begin(), known.end(), name) == known.end())
            unknown += fmt::format("{}\u201c{}\u201d", unknown.empty() ? "" : ", ", name);
    }
    if (unknown.empty())
        return {};
    return std::unexpected(fmt::format("{}: unknown member {}", where, unknown));
}

// One JSON value through the strict reader (a name met twice in an object is refused).
json read_value(core::StrictJsonReader& r) {
    // The first character of the value decides its type, and objects and arrays call this function
    // again for their members. Failures inside the reader leave by exception, so nothing here
    // returns an error.
    switch (r.peek_value()) {
        case '{': {
            r.begin_object("a JSON value");
            json object = json::object();
            bool first = true;
            while (auto key = r.next_key(first)) {
                if (object.contains(*key))
                    r.duplicate(*key);
                r.colon();
                object[*key] = read_value(r);
            }
            r.end_object();
            return object;
        }
        case '[': {
            r.begin_array("a JSON value");
            json array = json::array();
            bool first = true;
            while (r.next_element(first))
                array.push_back(read_value(r));
            r.end_array();
            return array;
        }
        case '"':
            return r.read_string();
        case 't':
        case 'f':
            return r.read_bool();
        case 'n':
            (void)r.take_null();  // true: anything but null after the "n" throws
            return nullptr;
        default: {
            const auto number = r.read_number("a JSON value");
            // The kind of number is carried into the JSON value because later checks depend on it:
            // read_review accepts stars and votes only when they are stored as unsigned, so -1
            // fails there by its type.
            switch (number.kind) {
                case core::JsonNumber::Kind::unsigned_int:
                    return number.u;
                case core::JsonNumber::Kind::signed_int:
                    return number.i;
                case core::JsonNumber::Kind::floating:
                    return number.f;
            }
            return number.f;
        }
    }
}

Made<core::AppInfo> read_app(const json& value, const std::string& where) {
    if (!value.is_object())
        return std::unexpected(fmt::format("{}: an app is an object", where));
    // Works on a copy because a default may be added, while the caller's value is const.
    json app = value;
    // An app without a store counts as an "ios" one, so scripts for that store can leave the
    // member out.
    if (!app.contains("store"))
        app["store"] = "ios";
    auto info = db::parse_app_info(app.dump());
    if (!info)
        return std::unexpected(fmt::format("{}: {}", where, info.error().message));
    // The record's own members are those it writes back.
    std::vector<std::string_view> known;
    // The parsed app is written out again and its member names become the list of allowed ones, so
    // no second list has to be kept in step with the record. The views in known point into
    // written, which must therefore live until only_known has returned.
    const json written = json::parse(db::app_info_json(*info));
    for (const auto& [name, member] : written.items())
        known.push_back(name);
    if (auto checked = only_known(app, known, where); !checked)
        return std::unexpected(checked.error());
    return std::move(*info);
}

// A list of `what` ("apps", "reviews"), each read by `read_one`.
template <class T>
Made<std::vector<T>> read_list(const json& value, const std::string& where, std::string_view what,
                               Made<T> (*read_one)(const json&, const std::string&)) {
    // An empty array is valid and gives an empty list, which is how a script says that nothing was
    // found. The first item that fails ends the read, and its message carries the place of the
    // whole list, not the item's index.
    if (!value.is_array())
        return std::unexpected(fmt::format("{}: a list of {} is an array", where, what));
    std::vector<T> items;
    for (const auto& item : value) {
        auto one = read_one(item, where);
        if (!one)
            return std::unexpected(one.error());
        items.push_back(std::move(*one));
    }
    return items;
}

Made<std::vector<core::AppInfo>> read_apps(const json& value, const std::string& where) {
    return read_list(value, where, "apps", read_app);
}

// {"error": kind, ...} as the store error it scripts.
Made<stores::StoreError> read_error(const json& value, const std::string& where) {
    // Callers must pass an object that has "error", which fill makes sure of through is_error. The
    // extra members are allowed with every kind, but only some kinds use them: "text" for
    // unreadable, "status" for http and "retryAfter" for slowed.
    if (auto checked = only_known(value, {"error", "text", "status", "retryAfter"}, where);
        !checked)
        return std::unexpected(checked.error());
    const std::string kind = value.value("error", "");
    if (kind == "offline")
        return stores::StoreError::offline();
    if (kind == "timeout")
        return stores::StoreError::timeout();
    if (kind == "not_found")
        return stores::StoreError::not_found();
    if (kind == "not_allowed")
        return stores::StoreError::not_allowed();
    if (kind == "proxy_down")
        return stores::StoreError::proxy_down();
    if (kind == "unreadable")
        return stores::StoreError::unreadable(value.value("text", "scripted"));
    // Without a "status" the error is a 500.
    if (kind == "http")
        return stores::StoreError::http(static_cast<std::uint16_t>(value.value("status", 500)));
    if (kind == "slowed") {
        // The wait is given in whole seconds. Without it the overload with no argument is used, so
        // a slowed answer with no stated wait can be scripted too.
        if (value.contains("retryAfter"))
            return stores::StoreError::slowed(
                std::chrono::seconds(value["retryAfter"].get<std::int64_t>()));
        return stores::StoreError::slowed();
    }
    return std::unexpected(fmt::format(
        "{}: error is offline, timeout, slowed, http, not_found, not_allowed, proxy_down or "
        "unreadable, not \u201c{}\u201d",
        where, kind));
}

std::string lower(std::string text) {
    // Changes only the ASCII letters A to Z, whatever the locale; other bytes pass through as they
    // are.
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool is_error(const json& value) {
    // Having the member is enough; its value is judged later by read_error. Lists never count as
    // errors, since contains is asked only of objects.
    return value.is_object() && value.contains("error");
}

Made<std::vector<std::string>> read_texts(const json& value, const std::string& where) {
    if (!value.is_array())
        return std::unexpected(fmt::format("{}: a list of texts is an array", where));
    std::vector<std::string> texts;
    for (const auto& item : value) {
        if (!item.is_string())
            return std::unexpected(fmt::format("{}: a list of texts holds strings", where));
        texts.push_back(item.get<std::string>());
    }
    return texts;
}

// A review as the store's feed gives it: {"key", "stars" (1 to 5), and optionally "title",
// "body", "version", "time" (RFC 3339) and "votes"}.
Made<stores::StoreReview> read_review(const json& value, const std::string& where) {
    // The order of the tests matters: value() may be asked only of an object, and value["stars"]
    // on a const object needs the member to exist. A missing member becomes null through the
    // json() default and fails its type test. Stars of 5 pass, while 0, 6 and "5" are refused.
    if (!value.is_object() || !value.value("key", json()).is_string() ||
        !value.value("stars", json()).is_number_unsigned() || value["stars"].get<int>() < 1 ||
        value["stars"].get<int>() > 5)
        return std::unexpected(
            fmt::format("{}: a review is an object with a \u201ckey\u201d and 1 to 5 "
                        "\u201cstars\u201d",
                        where));
    if (auto checked =
            only_known(value, {"key", "stars", "title", "body", "version", "time", "votes"}, where);
        !checked)
        return std::unexpected(checked.error());
    stores::StoreReview review;
    review.key = value["key"].get<std::string>();
    review.stars = static_cast<std::uint8_t>(value["stars"].get<int>());
    // Each pair joins a member name to the field it fills, so the three optional texts share one
    // check. The time is checked only for being a string; its form is not looked at.
    for (const auto& [member, text] :
         {std::pair{"title", &review.title}, std::pair{"body", &review.body},
          std::pair{"time", &review.time}}) {
        if (!value.contains(member))
            continue;
        if (!value[member].is_string())
            return std::unexpected(fmt::format("{}: a review's {} is a text", where, member));
        *text = value[member].get<std::string>();
    }
    if (value.contains("version")) {
        if (!value["version"].is_string())
            return std::unexpected(fmt::format("{}: a review's version is a text", where));
        review.version = value["version"].get<std::string>();
    }
    if (value.contains("votes")) {
        // The upper limit is tested on the 64-bit value before it is narrowed to 32 bits, so
        // 4294967296 is refused and does not become 0.
        if (!value["votes"].is_number_unsigned() ||
            value["votes"].get<std::uint64_t>() > UINT32_MAX)
            return std::unexpected(fmt::format("{}: a review's votes are a count", where));
        review.votes = value["votes"].get<std::uint32_t>();
    }
    return review;
}

Made<std::vector<stores::StoreReview>> read_reviews(const json& value, const std::string& where) {
    return read_list(value, where, "reviews", read_review);
}

Made<stores::PageRead> read_page(const json& value, const std::string& where) {
    // Only "info" is required. The lists that are left out keep the value a new PageRead gives
    // them.
    if (!value.is_object() || !value.contains("info"))
        return std::unexpected(fmt::format("{}: a page is an object with \u201cinfo\u201d", where));
    if (auto checked = only_known(value, {"info", "similar", "byDeveloper", "reviews"}, where);
        !checked)
        return std::unexpected(checked.error());
    stores::PageRead page;
    auto info = read_app(value["info"], where);
    if (!info)
        return std::unexpected(info.error());
    page.info = std::move(*info);
    for (const auto& [member, list] :
         {std::pair{"similar", &page.similar}, std::pair{"byDeveloper", &page.by_developer}}) {
        if (!value.contains(member))
            continue;
        auto apps = read_apps(value[member], where);
        if (!apps)
            return std::unexpected(apps.error());
        *list = std::move(*apps);
    }
    if (value.contains("reviews")) {
        auto reviews = read_reviews(value["reviews"], where);
        if (!reviews)
            return std::unexpected(reviews.error());
        page.reviews = std::move(*reviews);
    }
    return page;
}

// The reviews a page answer shows, for the store's read of the page's reviews.
Made<std::vector<stores::StoreReview>> read_page_reviews(const json& value,
                                                         const std::string& where) {
    // Reads the whole page and keeps only its reviews, so a page entry obeys the same rules
    // whichever script it is read for.
    auto page = read_page(value, where);
    if (!page)
        return std::unexpected(page.error());
    return std::move(page->reviews);
}

// Fills one script from {"key": [answer, ...]} with `read` for each answer that is not an error.
template <class T, class Read>
Made<void> fill(Script<T>& script, const json& store, const char* name, Read read) {
    // An absent member is no error; the script simply stays empty.
    if (!store.contains(name))
        return {};
    const json& keys = store[name];
    if (!keys.is_object())
        return std::unexpected(fmt::format("store.{}: an object of keys", name));
    for (const auto& [key, answers] : keys.items()) {
        // Names the exact entry for messages: the key "notes" under "search" gives
        // "store.search.notes".
        const std::string where = fmt::format("store.{}.{}", name, key);
        // A key with an empty list is refused, so every key that is accepted has at least one
        // answer.
        if (!answers.is_array() || answers.empty())
            return std::unexpected(fmt::format("{}: a list of one or more answers", where));
        for (const auto& answer : answers) {
            // Errors are sorted out before read is called, because an error object would fail the
            // checks for a page or a list. Both kinds go into the same script in file order, so a
            // key can fail first and succeed afterwards.
            if (is_error(answer)) {
                auto error = read_error(answer, where);
                if (!error)
                    return std::unexpected(error.error());
                script.add(key, std::unexpected(*error));
                continue;
            }
            auto value = read(answer, where);
            if (!value)
                return std::unexpected(value.error());
            script.add(key, std::move(*value));
        }
    }
    return {};
}

}  // namespace

std::expected<json, std::string> load_fake_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::unexpected(fmt::format("cannot read the fake file {}", path.string()));
    std::stringstream text;
    text << in.rdbuf();
    // The strict reader is given read_value as the way to read the one top-level value. A syntax
    // error comes back as an error with its own text, which is put after the file's path.
    auto file = core::read_strict_json(text.str(), read_value);
    if (!file)
        return std::unexpected(
            fmt::format("the fake file {} does not read: {}", path.string(), file.error().text()));
    if (!file->is_object())
        return std::unexpected(
            fmt::format("the fake file {} is not one JSON object", path.string()));
    // Neither member is required here; each builder supplies its own default when its member is
    // absent.
    if (auto checked = only_known(*file, {"store", "service"}, path.string()); !checked)
        return std::unexpected(checked.error());
    return std::move(*file);
}

std::expected<std::shared_ptr<FakeSource>, std::string> make_fake_store(const json& file) {
    auto source = std::make_shared<FakeSource>();
    const json store = file.value("store", json::object());
    if (!store.is_object())
        return std::unexpected("store: an object");
    if (auto checked = only_known(
            store, {"search", "lookup", "page", "play", "hints", "chart", "developer", "reviews"},
            "store");
        !checked)
        return std::unexpected(checked.error());
    // Every fill runs before any result is looked at, and the loop below returns the first failure
    // in this order. "page" is read twice, once for the pages and once for their reviews, so one
    // entry in the file answers both store requests. On failure the partly filled source is
    // dropped with its shared pointer.
    const std::vector<Made<void>> filled = {
        fill(source->searches, store, "search", read_apps),
        fill(source->lookups, store, "lookup", read_apps),
        fill(source->pages, store, "page", read_page),
        fill(source->page_reviews, store, "page", read_page_reviews),
        fill(source->feeds, store, "reviews", read_reviews),
        fill(source->play_pages, store, "play", read_page),
        fill(source->hints, store, "hints", read_texts),
        fill(source->charts, store, "chart", read_apps),
        fill(source->developers, store, "developer", read_apps),
    };
    for (const auto& done : filled)
        if (!done)
            return std::unexpected(done.error());
    return source;
}

std::expected<std::shared_ptr<ScriptedService>, std::string> ScriptedService::from_file(
    const json& file) {
    auto service = std::make_shared<ScriptedService>();
    const json list = file.value("service", json::array());
    if (!list.is_array())
        return std::unexpected("service: a list of answers");
    for (std::size_t i = 0; i < list.size(); ++i) {
        const json& item = list[i];
        const std::string where = fmt::format("service[{}]", i);
        // The json() default turns a missing method or path into null, which fails the string
        // test. Both can therefore be read further down without another check.
        if (!item.is_object() || !item.value("method", json()).is_string() ||
            !item.value("path", json()).is_string())
            return std::unexpected(where + ": an object with a method and a path");
        if (auto checked = only_known(
                item, {"method", "path", "status", "body", "headers", "unreachable"}, where);
            !checked)
            return std::unexpected(checked.error());
        const std::string path = item["path"].get<std::string>();
        // send looks answers up by the part of the URL that starts at "/v1/", so an entry with
        // another start could not be found.
        if (!path.starts_with("/v1/"))
            return std::unexpected(where + ": the path starts with /v1/");
        Answer answer;
        // An entry with only a method and a path answers 200 with no body. The body stays null
        // when left out, and send tells "no body" by that.
        answer.status = item.value("status", 200);
        answer.body = item.value("body", json());
        answer.unreachable = item.value("unreachable", false);
        const json headers = item.value("headers", json::object());
        // Header names are stored in lower case, so a script may write them in any case. Values
        // that are not strings are written as JSON text, so the number 30 becomes "30".
        for (const auto& [name, value] : headers.items())
            answer.headers.emplace_back(
                lower(name), value.is_string() ? value.get<std::string>() : value.dump());
        // Entries with the same method and path collect under one key in file order, which is the
        // order send plays them in. The query is part of the key, so "GET /v1/items" and "GET
        // /v1/items?page=2" have separate lists.
        service->answers_[item["method"].get<std::string>() + " " + path].push_back(
            std::move(answer));
    }
    return service;
}

std::expected<engine::ServiceHttpAnswer, std::string> ScriptedService::send(
    const engine::ServiceHttpRequest& request) const {
    // The path under the base address, query included.
    const auto start = request.url.find("/v1/");
    // Cuts off all that stands before the first "/v1/", so a script does not depend on the base
    // address. A URL without that part is used whole; it matches no entry and gets the 404.
    const std::string path = start == std::string::npos ? request.url : request.url.substr(start);
    Answer answer;
    {
        // The lookup, the copy and the removal happen under one lock, so two requests at once
        // cannot take the same turn. The answer is built from the copy after the lock is released.
        std::lock_guard lock(mutex_);
        auto found = answers_.find(request.method + " " + path);
        if (found == answers_.end()) {
            answer.status = 404;
            answer.body = {
                {"error", {{"code", "NOT_FOUND"}, {"message", "That is not here any more."}}}};
        } else {
            // The copy must come before the erase, which destroys the element. The last answer is
            // never removed, so a list is never empty and front() always has an element: with
            // answers A and B, the requests get A, B, B and so on.
            answer = found->second.front();
            if (found->second.size() > 1)
                found->second.erase(found->second.begin());
        }
    }
    // An unreachable entry has used its turn by now, so a script can fail once and then answer.
    // Its status, body and headers are ignored.
    if (answer.unreachable)
        return std::unexpected("Could not connect to server (scripted)");
    engine::ServiceHttpAnswer out;
    out.status = static_cast<std::uint16_t>(answer.status);
    for (auto& [name, value] : answer.headers)
        out.headers.emplace_back(name, value);
    // A null body gives an empty answer without a content type. Any other value, even an empty
    // object, is sent as JSON text, with the content type added after the scripted headers.
    if (!answer.body.is_null()) {
        out.body = answer.body.dump();
        out.headers.emplace_back("content-type", "application/json");
    }
    return out;
}

}  // namespace velmora::api_tool
