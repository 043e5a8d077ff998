#include "velmora/mcp/server/supervisor.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/asio/ip/tcp.hpp>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/raw_http.hpp"
#include "velmora/engine/host/engine_status.hpp"
#include "velmora/engine/host/update_settings.hpp"
#include "velmora/engine/platform/battery.hpp"
#include "velmora/engine/start/open_engine.hpp"
#include "velmora/stores/http/secret_store.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace velmora::mcp {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Waits (polling, at most 30 s: the suite runs many processes at once) until `done` holds.
template <class F>
bool eventually(F done) {
    for (int i = 0; i < 3000; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

std::optional<std::string> file_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in)
        return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class SupervisorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        engine::EngineEnvironment env;
        env.secrets = std::make_shared<stores::MemorySecretStore>();
        env.battery = std::make_shared<engine::FixedBattery>(false);
        env.service_url = "https://service.invalid";
        auto opened = engine::open_engine(dir.path() / "data", nullptr, nullptr, nullptr, env);
        ASSERT_TRUE(opened) << engine::api_error_text(opened.error());
        engine_ = *opened;
    }

    // A first port with `held` busy ports after it and three free ones after those. The ports
    // stay below the system's ephemeral range (from 32768), where the other loopback tests
    // running beside this one get their ports. Each process starts in a block of 16 ports of its
    // own: the suite starts these tests together, with neighbouring process ids, and a shared
    // block would let one test's server take the port another has just found free.
    std::uint16_t free_base(int held) {
        constexpr int kBlocks = 750;
        for (int block = ::getpid() % kBlocks;; block = (block + 1) % kBlocks) {
            const auto base = static_cast<std::uint16_t>(20000 + block * 16);
            std::vector<std::unique_ptr<tcp::acceptor>> taken;
            bool ok = true;
            for (int i = 0; i < held + 3 && ok; ++i) {
                auto a = std::make_unique<tcp::acceptor>(io);
                boost::system::error_code ec;
                a->open(tcp::v4(), ec);
                a->bind(
                    {asio::ip::make_address_v4("127.0.0.1"), static_cast<std::uint16_t>(base + i)},
                    ec);
                if (!ec)
                    a->listen(5, ec);
                ok = !ec;
                if (ok && i < held)
                    holders.push_back(std::move(a));
            }
            if (ok)
                return base;
            holders.clear();
        }
    }

    velmora::testing::TempDir dir;
    asio::io_context io;
    std::vector<std::unique_ptr<tcp::acceptor>> holders;
    std::shared_ptr<engine::Engine> engine_;
};

TEST_F(SupervisorTest, FollowsTheSettingsAndPublishesTheAddress) {
    std::uint16_t base = free_base(2);
    ASSERT_TRUE(engine::update_settings(*engine_, {{"aiPort", base}}));
    auto events = engine::subscribe_events(*engine_);
    auto file = engine_->data_dir / "mcp-address";
    auto supervisor = start_mcp_server(engine_);
    std::string expected = "http://127.0.0.1:" + std::to_string(base + 2) + "/mcp";
    ASSERT_TRUE(eventually([&] { return file_text(file) == expected; }))
        << file_text(file).value_or("(no address file)");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(engine_->data_dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    {
        std::lock_guard lock(engine_->mcp_address_mutex);
        EXPECT_EQ(engine_->mcp_address, expected);
    }
    EXPECT_EQ(supervisor->port(), base + 2);

    // A kept connection with the engine's own token.
    testing::RawHttp client(base + 2);
    std::string auth = "Authorization: Bearer " + engine_->ai_token + "\r\n";
    auto pong = client.exchange(testing::request("POST", "/mcp", "Host: 127.0.0.1\r\n" + auth,
                                                 R"({"id":1,"method":"ping"})"));
    EXPECT_EQ(pong.status, 200);

    // Switching the AI connection off stops the server, closes the connection and removes the file.
    ASSERT_TRUE(engine::update_settings(*engine_, {{"aiOn", false}}));
    ASSERT_TRUE(eventually([&] { return !std::filesystem::exists(file); }));
    EXPECT_TRUE(client.closed_by_server());
    EXPECT_FALSE(supervisor->port());
    {
        std::lock_guard lock(engine_->mcp_address_mutex);
        EXPECT_FALSE(engine_->mcp_address);
    }
    bool announced = false;
    while (true) {
        auto got = events.try_receive();
        if (got.status != engine::Received<engine::EngineEvent>::Status::value)
            break;
        announced = announced || engine::event_type(*got.value) == "ai";
    }
    EXPECT_TRUE(announced);

    // On again, from a new first port: the server restarts there.
    holders.clear();
    ASSERT_TRUE(engine::update_settings(*engine_, {{"aiOn", true}, {"aiPort", base + 1}}));
    std::string moved = "http://127.0.0.1:" + std::to_string(base + 1) + "/mcp";
    ASSERT_TRUE(eventually([&] { return file_text(file) == moved; }));
}

TEST_F(SupervisorTest, StoppingTheEngineLeavesTheFile) {
    std::uint16_t base = free_base(0);
    ASSERT_TRUE(engine::update_settings(*engine_, {{"aiPort", base}}));
    auto file = engine_->data_dir / "mcp-address";
    auto supervisor = start_mcp_server(engine_);
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(file); }));
    engine::stop_engine(*engine_);
    supervisor.reset();
    EXPECT_TRUE(std::filesystem::exists(file));
}

TEST(PortRange, TenPortsNeverPast65534) {
    EXPECT_EQ(port_range(4790).size(), 10u);
    EXPECT_EQ(port_range(4790).front(), 4790);
    EXPECT_EQ(port_range(4790).back(), 4799);
    EXPECT_EQ(port_range(65530), (std::vector<std::uint16_t>{65530, 65531, 65532, 65533, 65534}));
    EXPECT_TRUE(port_range(65535).empty());
    EXPECT_EQ(mcp_address(4792), "http://127.0.0.1:4792/mcp");
}

}  // namespace
}  // namespace velmora::mcp
