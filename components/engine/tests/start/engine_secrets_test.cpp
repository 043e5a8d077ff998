#include "velmora/engine/start/engine_secrets.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

#include "host/support/engine_fixture.hpp"
#include "velmora/engine/host/engine_status.hpp"
#include "velmora/engine/start/start_engine.hpp"
#include "velmora/stores/http/secret_store.hpp"

namespace velmora::engine {
namespace {

using namespace std::chrono_literals;
using testing::EngineFixture;

// A keyring that has to be made first: its first store puts up a prompt (the new keyring's
// password) and waits until the test answers for the user, or the wait is stopped. Afterwards it
// keeps what it is given.
class AskingKeyring final : public stores::SecretStore {
  public:
    std::optional<std::string> read_secret(std::string_view name) override {
        return kept_.read_secret(name);
    }
    core::Result<void, std::string> write_secret(std::string_view name,
                                                 std::string_view value) override {
        return kept_.write_secret(name, value);
    }
    void delete_secret(std::string_view name) override { kept_.delete_secret(name); }
    core::Result<void, std::string> write_secret_waiting(std::string_view name,
                                                         std::string_view value,
                                                         const stores::UserWait& wait) override {
        std::unique_lock lock(mutex_);
        if (!made_) {
            ++prompts_;
            lock.unlock();
            if (wait.prompted)
                wait.prompted();
            lock.lock();
            changed_.wait(lock, wait.stop, [&] { return answer_.has_value(); });
            if (!answer_ || !*answer_) {
                answer_.reset();
                return std::unexpected(std::string("the prompt was dismissed"));
            }
            made_ = true;
        }
        lock.unlock();
        return kept_.write_secret(name, value);
    }

    // The user chooses the password (true) or closes the prompt (false).
    void answer(bool choose) {
        std::lock_guard lock(mutex_);
        answer_ = choose;
        changed_.notify_all();
    }
    int prompts() {
        std::lock_guard lock(mutex_);
        return prompts_;
    }
    stores::MemorySecretStore& kept() { return kept_; }

  private:
    stores::MemorySecretStore kept_;
    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::optional<bool> answer_;
    bool made_ = false;
    int prompts_ = 0;
};

class EngineSecretsTest : public EngineFixture {
  protected:
    // The open, which must come back while the keyring waits for the user.
    std::shared_ptr<Engine> open_in_time() {
        auto env = environment();
        env.secrets = keyring;
        auto opening = std::async(std::launch::async, [this, env] {
            return open_engine(data_dir(), nullptr, nullptr, nullptr, env);
        });
        if (opening.wait_for(20s) != std::future_status::ready) {
            keyring->answer(false);  // let it end before the test fails
            ADD_FAILURE() << "the open waited for the keyring's prompt";
            return nullptr;
        }
        auto opened = opening.get();
        EXPECT_TRUE(opened) << (opened ? "" : api_error_text(opened.error()));
        return opened ? *opened : nullptr;
    }
    static std::string token_of(Engine& engine) {
        std::shared_lock lock(engine.ai_token_mutex);
        return engine.ai_token;
    }

    std::shared_ptr<AskingKeyring> keyring = std::make_shared<AskingKeyring>();
};

TEST_F(EngineSecretsTest, TheOpenGoesOnWhileTheKeyringAsksAndTakesTheSecretsOnceAnswered) {
    auto engine = open_in_time();
    ASSERT_TRUE(engine);
    EXPECT_EQ(secrets_keeping(*engine), SecretsKeeping::asking);
    EXPECT_FALSE(secrets_are_in(*engine));
    EXPECT_EQ(token_of(*engine), "") << "a token given out before the keyring answers";
    auto events = subscribe_events(*engine);

    keyring->answer(true);  // the user chose the new keyring's password, however long it took
    ASSERT_TRUE(wait_for_secrets(*engine, {}));
    EXPECT_EQ(secrets_keeping(*engine), SecretsKeeping::kept);
    const std::string token = token_of(*engine);
    EXPECT_EQ(token.size(), 43u);
    EXPECT_EQ(keyring->kept().read_secret("ai-token"), token);
    EXPECT_EQ(keyring->kept().read_secret("device")->size(), 43u);
    EXPECT_EQ(engine->device_id.size(), 43u);
    EXPECT_EQ(keyring->prompts(), 1);
    // The window hears of it (the AI page reads the connection's answer again).
    auto told = events.receive_for(core::system_clock(), 5s, {});
    ASSERT_TRUE(told.value);
    EXPECT_EQ((*told.value)["type"], "ai");

    // The next start finds both in the keyring without asking.
    engine.reset();
    auto again = open_in_time();
    ASSERT_TRUE(again);
    EXPECT_TRUE(secrets_are_in(*again));
    EXPECT_EQ(secrets_keeping(*again), SecretsKeeping::kept);
    EXPECT_EQ(token_of(*again), token);
    EXPECT_EQ(keyring->prompts(), 1);
}

// The online service signs with the device key: its sync starts only once the key is in.
TEST_F(EngineSecretsTest, TheServiceSyncWaitsForTheSecrets) {
    auto engine = open_in_time();
    ASSERT_TRUE(engine);
    std::atomic<bool> synced{false};
    std::string signed_with;
    EngineHooks hooks;
    hooks.run_service_sync = [&](const std::shared_ptr<Engine>& e, std::stop_token) {
        signed_with = e->device_id;
        synced = true;
    };
    auto tasks = start_engine(engine, hooks);
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(synced) << "the sync ran before the keyring answered";
    keyring->answer(true);
    for (int i = 0; i < 500 && !synced; ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(synced);
    EXPECT_EQ(signed_with.size(), 43u);
    tasks.reset();
}

// A user who closes the prompt keeps the app working: the secrets are made for this run only,
// said so, and the keyring is not asked again for the second one.
TEST_F(EngineSecretsTest, AClosedPromptGivesSecretsForThisRunOnlyAndAsksOnce) {
    auto engine = open_in_time();
    ASSERT_TRUE(engine);
    keyring->answer(false);
    ASSERT_TRUE(wait_for_secrets(*engine, {}));
    EXPECT_EQ(secrets_keeping(*engine), SecretsKeeping::not_kept);
    EXPECT_EQ(secrets_keeping_text(secrets_keeping(*engine)), "none");
    EXPECT_EQ(token_of(*engine).size(), 43u);
    EXPECT_EQ(engine->device_id.size(), 43u);
    EXPECT_EQ(keyring->prompts(), 1);
    EXPECT_EQ(keyring->kept().size(), 0u);
}

// Quitting while the prompt waits for the user ends the wait: the engine's stop is not held up.
TEST_F(EngineSecretsTest, AnEngineStoppedWhileTheKeyringAsksEndsAtOnce) {
    auto engine = open_in_time();
    ASSERT_TRUE(engine);
    auto ending = std::async(std::launch::async, [&] { engine.reset(); });
    EXPECT_EQ(ending.wait_for(10s), std::future_status::ready) << "the stop waited for the user";
    if (ending.wait_for(0s) != std::future_status::ready)
        keyring->answer(false);
    ending.wait();
}

// A keyring that never asks gives its secrets within the open, as before.
TEST_F(EngineSecretsTest, AKeyringThatDoesNotAskGivesTheSecretsWithinTheOpen) {
    auto engine = open_ok();
    ASSERT_TRUE(engine);
    EXPECT_TRUE(secrets_are_in(*engine));
    EXPECT_EQ(secrets_keeping(*engine), SecretsKeeping::kept);
    EXPECT_EQ(token_of(*engine), secrets->read_secret("ai-token"));
}

}  // namespace
}  // namespace velmora::engine
