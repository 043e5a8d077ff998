// Every operation of the dispatcher's table, each of its arguments in turn given every value of
// a table of hostile ones, against an engine on a temp folder whose store and online service are
// out of reach: each call answers, or fails with an ApiError that is not the engine's own fault.
// The sanitizers end the program on anything worse. A call that is refused (an argument it
// cannot take, an id that names nothing) leaves every table of the database as it was and sends
// no event; one that answers may change what it likes, and the next call is measured against
// the database as it left it. Each operation is a test case of its own, so that they run side
// by side.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "../ops/service_fixture.hpp"
#include "velmora/api/dispatch/args.hpp"
#include "velmora/api/dispatch/dispatch.hpp"
#include "velmora/core/stores/country.hpp"
#include "velmora/db/foundation/db.hpp"
#include "velmora/engine/host/engine_status.hpp"
#include "velmora/engine/testing/fake_source.hpp"

namespace velmora::api {
namespace {

using nlohmann::json;

// Every row of every table as text, by table name, read through a reader.
using Rows = std::map<std::string, std::vector<std::string>>;

std::string value_text(const db::SqlValue& value) {
    if (std::holds_alternative<std::nullptr_t>(value))
        return "NULL";
    if (const auto* number = std::get_if<std::int64_t>(&value))
        return std::to_string(*number);
    if (const auto* real = std::get_if<double>(&value))
        return json(*real).dump();
    if (const auto* text = std::get_if<std::string>(&value))
        return json(*text).dump(-1, ' ', false, json::error_handler_t::replace);
    const auto& blob = std::get<db::Blob>(value);
    return "x'" + std::string(blob.begin(), blob.end()) + "'";
}

Rows database_rows(db::Db& db) {
    Rows rows;
    auto reader = db::read_connection(db);
    auto tables = reader->query_all<std::string>(
        "SELECT name FROM sqlite_schema WHERE type='table' ORDER BY name");
    EXPECT_TRUE(tables) << (tables ? "" : db::db_error_text(tables.error()));
    if (!tables)
        return rows;
    for (const auto& table : *tables) {
        auto st = reader->prepare("SELECT * FROM \"" + table + "\"");
        EXPECT_TRUE(st) << table;
        if (!st)
            continue;
        auto& out = rows[table];
        for (;;) {
            auto more = st->step();
            EXPECT_TRUE(more) << table;
            if (!more || !*more)
                break;
            std::string row;
            for (int i = 0; i < st->column_count(); ++i)
                row += value_text(st->value(i)) + ",";
            out.push_back(std::move(row));
        }
        std::ranges::sort(out);  // rows come in no promised order
    }
    return rows;
}

// The tables whose rows differ, each with its row counts before and after.
std::string differences(const Rows& before, const Rows& after) {
    std::string out;
    for (const auto& [table, rows] : after) {
        auto was = before.find(table);
        if (was == before.end())
            out += " " + table + " (new)";
        else if (was->second != rows)
            out += fmt::format(" {} ({} rows, then {})", table, was->second.size(), rows.size());
    }
    for (const auto& [table, rows] : before)
        if (!after.contains(table))
            out += " " + table + " (gone)";
    return out;
}

// A value nested `depth` levels deep: arrays, or objects under the key "a".
json nested(int depth, bool objects) {
    json value = 1;
    for (int i = 0; i < depth; ++i)
        value = objects ? json{{"a", std::move(value)}} : json::array({std::move(value)});
    return value;
}

struct Hostile {
    std::string name;
    // None: the argument is left out.
    std::optional<json> value;
};

// The values every argument is tried with.
const std::vector<Hostile>& hostile_values() {
    static const std::vector<Hostile> values = [] {
        constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
        constexpr std::int64_t highest = std::numeric_limits<std::int64_t>::max();
        std::vector<std::int64_t> many_ids(100'000);
        for (std::size_t i = 0; i < many_ids.size(); ++i)
            many_ids[i] = static_cast<std::int64_t>(i) + 1;
        return std::vector<Hostile>{
            {"absent", std::nullopt},
            {"null", json(nullptr)},
            {"true", json(true)},
            {"false", json(false)},
            {"0", json(0)},
            {"-1", json(-1)},
            {"2^63-1", json(highest)},
            {"-2^63", json(lowest)},
            {"2^64-1", json(std::numeric_limits<std::uint64_t>::max())},
            {"1e308", json(1e308)},
            {"-1e308", json(-1e308)},
            {"0.5", json(0.5)},
            {"unknown id", json(987'654'321)},
            {"\"1\"", json("1")},
            {"empty text", json("")},
            {"zz", json("zz")},
            {"US", json("US")},
            {"../", json("../")},
            {"../../etc/passwd", json("../../etc/passwd")},
            {"NUL", json(std::string("a\0b", 3))},
            {"invalid UTF-8", json(std::string("sta\xfftus"))},
            {"lone surrogate", json(std::string("\xed\xa0\x80"))},
            {"60,000 bytes", json(std::string(60'000, 's'))},
            {"over the cap", json(std::string(kMaxTextBytes + 1, 'a'))},
            {"empty object", json::object()},
            {"object", json{{"a", 1}, {"us", "us"}}},
            {"empty list", json::array()},
            {"list of a text", json::array({"x"})},
            {"list of an unknown id", json::array({987'654'321})},
            {"list of -2^63", json::array({lowest})},
            {"100,000 ids", json(many_ids)},
            {"100,000 codes", json(std::vector<std::string>(100'000, "us"))},
            // Deep enough to walk every recursive reader, shallow enough for any stack.
            {"nested lists", nested(200, false)},
            {"nested objects", nested(200, true)},
        };
    }();
    return values;
}

class HostileArgsTest : public testing::ServiceApiFixture,
                        public ::testing::WithParamInterface<std::string_view> {
  protected:
    void SetUp() override {
        ServiceApiFixture::SetUp();
        if (HasFatalFailure())
            return;
        // Nothing leaves the machine: the store answers nothing it was not told, the service
        // hangs up, DeepL is a closed port.
        engine_->source = source;
        engine_->catch_up_source = source;
        go_offline();
        engine_->deepl.paid_base = "https://127.0.0.1:9";
        engine_->deepl.free_base = "https://127.0.0.1:9";
        engine_->deepl.timeout = std::chrono::milliseconds(2'000);
        seed();
    }

    // A small library for ids to name: an app with its product, a competitor, a folder, a
    // tracked keyword with a tag and a note.
    void seed() {
        app = store_app(core::Store::ios, "100", "Sleep Well", "dev-1");
        other = store_app(core::Store::ios, "200", "Snore Lab");
        product = ok("product.add", json{{"ios", app}, {"countries", {"us"}}})["id"];
        folder = ok("folder.add", json{{"name", "Mine"}})["id"];
        rival = ok("rival.add", json{{"product", product}, {"app", other}})["id"];
        auto added = ok("keywords.add",
                        json{{"text", "sleep"}, {"product", product}, {"countries", {"us"}}});
        row = added["tracked"][0];
        query = added["queries"][0];
        keyword = ok("keywords", json{{"product", product}})["rows"][0]["keywordId"];
        tag = ok("tag.add", json{{"product", product}, {"name", "brand"}})["id"];
        note = ok("note.add",
                  json{{"product", product}, {"day", "2026-03-01"}, {"text", "launch"}})["id"];
    }

    // The id a plausible call would give for argument `name` of `method`.
    std::int64_t plausible_id(std::string_view method, std::string_view name) const {
        const std::pair<std::string_view, std::int64_t> by_name[] = {
            {"product", product}, {"app", app},        {"folder", folder}, {"rival", rival},
            {"tag", tag},         {"note", note},      {"query", query},   {"keyword", keyword},
            {"row", row},         {"before", product},
        };
        for (const auto& [known, id] : by_name)
            if (name == known)
                return id;
        const std::pair<std::string_view, std::int64_t> by_family[] = {
            {"folder.", folder}, {"rival.", rival}, {"tag.", tag},
            {"note.", note},     {"keyword.", row}, {"keywords.", row},
        };
        for (const auto& [family, id] : by_family)
            if (method.starts_with(family))
                return id;
        return product;
    }

    // A value of the kind the reader asked for (from its "expected …" reason), for a call
    // that gets past the argument it names.
    json plausible(std::string_view method, std::string_view name, std::string_view reason) const {
        if (reason.ends_with("expected i64"))
            return plausible_id(method, name);
        if (reason.ends_with("expected a boolean"))
            return true;
        if (reason.ends_with("expected a sequence")) {
            if (name == "countries" || name == "add")
                return json::array({"us"});
            if (name == "ids")
                return json::array({plausible_id(method, name)});
            if (name == "apps")
                return json::array({app});
            return json::array({"sleep"});
        }
        if (reason.ends_with("expected a string")) {
            if (name == "country")
                return "us";
            if (name == "day")
                return "2026-03-01";
            if (name == "store")
                return "ios";
            return "sleep";
        }
        return json::object();
    }

    // The arguments a plausible call gives, and every argument name the operation reads.
    std::pair<json, std::set<std::string, std::less<>>> discover(std::string_view method) {
        json args = json::object();
        std::set<std::string, std::less<>> names;
        for (int round = 0; round < 12; ++round) {
            std::set<std::string, std::less<>> read;
            Args::note_names_in(&read);
            auto answer = call(method, args);
            Args::note_names_in(nullptr);
            names.insert(read.begin(), read.end());
            if (answer)
                break;
            // A required argument left out is named first in the detail: "{name}: …".
            const auto detail = answer.error().detail.value_or("");
            const auto colon = detail.find(": invalid type: null");
            if (colon == std::string::npos)
                break;
            const auto name = detail.substr(0, colon);
            if (!read.contains(name) || args.contains(name))
                break;
            args[name] = plausible(method, name, detail);
        }
        return {std::move(args), std::move(names)};
    }

    void expect_no_fault(std::string_view method, const std::string& where, const json& args) {
        (void)types(*events);  // what an earlier call sent is not this one's
        auto answer = call(method, args);
        auto after = database_rows(*engine_->db);
        // Every caller writes the answer as JSON.
        if (answer) {
            EXPECT_NO_THROW(static_cast<void>(answer->dump())) << method << " with " << where;
            rows = std::move(after);
            return;
        }
        const auto& error = answer.error();
        EXPECT_NO_THROW(static_cast<void>(engine::api_error_json(error).dump()))
            << method << " with " << where;
        EXPECT_NE(error.code, "INTERNAL") << method << " with " << where << ": " << error.message
                                          << " " << error.detail.value_or("");
        EXPECT_NE(error.code, "DATA_DAMAGED") << method << " with " << where;
        // A refusal changes nothing. (What a failure of the store, the online service or DeepL
        // keeps of the steps before it, each operation says.)
        if (error.code == "VALIDATION_FAILED" || error.code == "NOT_FOUND") {
            EXPECT_EQ(differences(rows, after), "")
                << method << " with " << where << " was refused (" << error.message << " "
                << error.detail.value_or("") << ") and changed these tables";
            EXPECT_EQ(types(*events), std::vector<std::string>{})
                << method << " with " << where << " was refused and sent these events";
        }
        rows = std::move(after);
    }

    // The next code of the country table, round and round.
    std::string next_country() {
        const auto all = core::countries();
        return std::string(all[country_turn++ % all.size()].code);
    }
    std::size_t country_turn = 0;

    // The database as the previous call left it, and the events since.
    Rows rows;
    std::optional<engine::BroadcastReceiver<engine::EngineEvent>> events;

    std::shared_ptr<engine::testing::FakeSource> source =
        std::make_shared<engine::testing::FakeSource>();
    std::int64_t app = 0, other = 0, product = 0, folder = 0, rival = 0, row = 0, query = 0,
                 keyword = 0, tag = 0, note = 0;
};

TEST_P(HostileArgsTest, AnswersOrRefusesEveryHostileArgument) {
    const std::string_view method = GetParam();
    ASSERT_TRUE(operation_available(method)) << method;
    auto [base, names] = discover(method);
    rows = database_rows(*engine_->db);
    events.emplace(engine::subscribe_events(*engine_));
    for (const auto& hostile : hostile_values()) {
        // The whole arguments value as that value (an absent one: no arguments at all).
        expect_no_fault(method, "arguments " + hostile.name, hostile.value.value_or(json()));
        for (const auto& name : names) {
            auto args = base;
            // A list of countries names one the library has not seen yet, so that a call which
            // adds it before refusing another argument shows in the tables.
            if (name != "countries" && args.contains("countries"))
                args["countries"] = json::array({next_country()});
            if (hostile.value)
                args[name] = *hostile.value;
            else
                args.erase(name);
            expect_no_fault(method, name + " " + hostile.name, args);
        }
    }
}

std::vector<std::string_view> every_operation() {
    auto names = operation_names();
    return {names.begin(), names.end()};
}

INSTANTIATE_TEST_SUITE_P(EveryOperation, HostileArgsTest, ::testing::ValuesIn(every_operation()),
                         [](const ::testing::TestParamInfo<std::string_view>& info) {
                             std::string name(info.param);
                             for (auto& c : name)
                                 if (c == '.')
                                     c = '_';
                             return name;
                         });

}  // namespace
}  // namespace velmora::api
