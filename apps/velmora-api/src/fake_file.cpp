#include "fake_file.hpp"

#include <fmt/format.h>

#include <fstream>
#include <sstream>

#include "velmora/db/library/app_info.hpp"

namespace velmora::api_tool {
namespace {

using engine::testing::FakeSource;
using engine::testing::Script;
using nlohmann::json;

template <class T>
using Made = std::expected<T, std::string>;

Made<core::AppInfo> read_app(const json& value, const std::string& where) {
    if (!value.is_object())
        return std::unexpected(fmt::format("{}: an app is an object", where));
    json app = value;
    if (!app.contains("store"))
        app["store"] = "ios";
    auto info = db::parse_app_info(app.dump());
    if (!info)
        return std::unexpected(fmt::format("{}: {}", where, info.error().message));
    return std::move(*info);
}

Made<std::vector<core::AppInfo>> read_apps(const json& value, const std::string& where) {
    if (!value.is_array())
        return std::unexpected(fmt::format("{}: a list of apps is an array", where));
    std::vector<core::AppInfo> apps;
    for (const auto& item : value) {
        auto app = read_app(item, where);
        if (!app)
            return std::unexpected(app.error());
        apps.push_back(std::move(*app));
    }
    return apps;
}

// {"error": kind, ...} as the store error it scripts.
Made<stores::StoreError> read_error(const json& value, const std::string& where) {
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
    if (kind == "http")
        return stores::StoreError::http(static_cast<std::uint16_t>(value.value("status", 500)));
    if (kind == "slowed") {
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
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool is_error(const json& value) {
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

Made<stores::PageRead> read_page(const json& value, const std::string& where) {
    if (!value.is_object() || !value.contains("info"))
        return std::unexpected(fmt::format("{}: a page is an object with \u201cinfo\u201d", where));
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
    return page;
}

// Fills one script from {"key": [answer, ...]} with `read` for each answer that is not an error.
template <class T, class Read>
Made<void> fill(Script<T>& script, const json& store, const char* name, Read read) {
    if (!store.contains(name))
        return {};
    const json& keys = store[name];
    if (!keys.is_object())
        return std::unexpected(fmt::format("store.{}: an object of keys", name));
    for (const auto& [key, answers] : keys.items()) {
        const std::string where = fmt::format("store.{}.{}", name, key);
        if (!answers.is_array() || answers.empty())
            return std::unexpected(fmt::format("{}: a list of one or more answers", where));
        for (const auto& answer : answers) {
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
    json file = json::parse(text.str(), nullptr, false);
    if (file.is_discarded() || !file.is_object())
        return std::unexpected(
            fmt::format("the fake file {} is not one JSON object", path.string()));
    return file;
}

std::expected<std::shared_ptr<FakeSource>, std::string> make_fake_store(const json& file) {
    auto source = std::make_shared<FakeSource>();
    const json store = file.value("store", json::object());
    if (!store.is_object())
        return std::unexpected("store: an object");
    const std::vector<Made<void>> filled = {
        fill(source->searches, store, "search", read_apps),
        fill(source->lookups, store, "lookup", read_apps),
        fill(source->pages, store, "page", read_page),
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
        if (!item.is_object() || !item.value("method", json()).is_string() ||
            !item.value("path", json()).is_string())
            return std::unexpected(where + ": an object with a method and a path");
        const std::string path = item["path"].get<std::string>();
        if (!path.starts_with("/v1/"))
            return std::unexpected(where + ": the path starts with /v1/");
        Answer answer;
        answer.status = item.value("status", 200);
        answer.body = item.value("body", json());
        answer.unreachable = item.value("unreachable", false);
        const json headers = item.value("headers", json::object());
        for (const auto& [name, value] : headers.items())
            answer.headers.emplace_back(
                lower(name), value.is_string() ? value.get<std::string>() : value.dump());
        service->answers_[item["method"].get<std::string>() + " " + path].push_back(
            std::move(answer));
    }
    return service;
}

std::expected<engine::ServiceHttpAnswer, std::string> ScriptedService::send(
    const engine::ServiceHttpRequest& request) const {
    // The path under the base address, query included.
    const auto start = request.url.find("/v1/");
    const std::string path = start == std::string::npos ? request.url : request.url.substr(start);
    Answer answer;
    {
        std::lock_guard lock(mutex_);
        auto found = answers_.find(request.method + " " + path);
        if (found == answers_.end()) {
            answer.status = 404;
            answer.body = {
                {"error", {{"code", "NOT_FOUND"}, {"message", "That is not here any more."}}}};
        } else {
            answer = found->second.front();
            if (found->second.size() > 1)
                found->second.erase(found->second.begin());
        }
    }
    if (answer.unreachable)
        return std::unexpected("Could not connect to server (scripted)");
    engine::ServiceHttpAnswer out;
    out.status = static_cast<std::uint16_t>(answer.status);
    for (auto& [name, value] : answer.headers)
        out.headers.emplace_back(name, value);
    if (!answer.body.is_null()) {
        out.body = answer.body.dump();
        out.headers.emplace_back("content-type", "application/json");
    }
    return out;
}

}  // namespace velmora::api_tool
