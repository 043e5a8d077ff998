#include "engine/engine_link.hpp"

#include <gtest/gtest.h>

#include "fake_store.hpp"
#include "velmora/engine/testing/fake_source.hpp"
#include "velmora/testing/small_disk.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace velmora::desktop {
namespace {

using nlohmann::json;

// The text the bridge sends the page for a call is the dump it made of the answer's value, for
// the answers written straight from their rows, for the others and for failures alike.
TEST(EngineLinkTest, AnswerTextsAreTheDumpTheBridgeMadeOfTheValue) {
    velmora::testing::TempDir dir;
    auto source = std::make_shared<engine::testing::FakeSource>();
    devbridge::script_fake_store(*source);
    BootOptions options;
    options.source = source;
    options.service_url = "https://service.invalid";
    auto link = boot_engine(dir.path() / "data", options);
    ASSERT_TRUE(link) << link.error().message;
    auto& engine = **link;
    // Checking is paused so that no worker stores an answer between the two calls compared.
    ASSERT_TRUE(engine.call("pause", {{"on", true}}));
    auto product = engine.call(
        "product.add",
        {{"kind", "idea"}, {"name", "Sleep \"ideas\"\t\xc3\xa9"}, {"countries", {"us", "de"}}});
    ASSERT_TRUE(product) << product.error().message;
    const auto id = (*product)["id"];
    ASSERT_TRUE(engine.call("keywords.add", {{"text", "sleep\ncaf\xc3\xa9 \\ \x01 \xe6\x97\xa5"},
                                             {"product", id},
                                             {"countries", {"us", "de"}}}));
    const std::pair<std::string, json> calls[] = {
        {"keywords", {{"product", id}}},  {"keywords", {{"product", id}, {"country", "de"}}},
        {"keywords", {{"product", 999}}}, {"library", json::object()},
        {"no.such", json::object()},
    };
    for (const auto& [method, args] : calls) {
        auto value = engine.call(method, args);
        auto text = engine.call_text(method, args);
        ASSERT_EQ(bool(text), bool(value)) << method << " " << args.dump();
        if (value)
            EXPECT_EQ(*text, value->dump(-1, ' ', false, json::error_handler_t::replace))
                << method << " " << args.dump();
        else
            EXPECT_EQ(command_error_json(text.error()), command_error_json(value.error()));
    }
    engine.finish();
}

// A data folder that cannot be written: the page is answered the engine's error, whose detail
// names the folder; the web UI's test of the screen that shows it reads this very answer.
TEST(EngineLinkTest, AReadOnlyDataFolderIsNamedInTheAnswerThePageGets) {
    velmora::testing::SmallDisk disk(1 << 20);
    if (!disk.mounted()) {
        GTEST_SKIP() << disk.skip_reason();
    }
    const auto data = disk / "app.velmora.app";
    std::filesystem::create_directories(data / "logs");
    ASSERT_TRUE(disk.make_read_only());
    auto link = boot_engine(data);
    ASSERT_FALSE(link);
    std::string recorded = velmora::testing::file_text(VELMORA_WEB_TEST_DIR "/open_failed.json");
    recorded.replace(recorded.find("$DATA"), 5, data.string());
    EXPECT_EQ(command_error_json(link.error()), json::parse(recorded));
}

}  // namespace
}  // namespace velmora::desktop
