#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "velmora/engine/host/api_error.hpp"
#include "velmora/engine/host/engine.hpp"
#include "velmora/engine/host/engine_environment.hpp"

namespace velmora::engine {

// The online service's public keys as they ship (URL-safe base64 of 32 bytes each: the
// configuration key, then the update key). They belong to the deployment; a text that does not
// decode to a valid key leaves its slot empty. Only the public halves are ever part of the app.
inline constexpr std::string_view kServerKeyTexts[2] = {
    "aqfLYiJpQ64UOo2O1wCVf3c_wQAIvv-MUkhdd597jR8", ""};

// The user agent of every request the engine sends.
std::string_view engine_user_agent();

// Builds the shared store client, its two sources (catch-up off, then on) and opens the engine
// on them. The shell's one way in.
ApiResult<std::shared_ptr<Engine>> open_engine_with_store(const std::filesystem::path& data_dir,
                                                          EngineEnvironment env = {});

// Opens the engine on the data folder, in this order: the "delete" marker (the database and its
// -wal and -shm go), the "restore" marker (removed first, then the backup it names is verified
// and put in place), the database (integrity check when due, WAL, safety copy and upgrade,
// readers, reset of cut-off jobs and runs), the settings (defaults, with a warning, when the
// stored text does not read), the secrets "ai-token" and "device", the online-service client,
// the paused flag and slowed sources, the run state. Nothing runs afterwards until start_engine.
ApiResult<std::shared_ptr<Engine>> open_engine(const std::filesystem::path& data_dir,
                                               std::shared_ptr<stores::Source> source,
                                               std::shared_ptr<stores::Source> catch_up_source,
                                               std::shared_ptr<stores::StoreClient> store,
                                               EngineEnvironment env = {});

// The Ed25519 key made from a 32-byte seed.
DeviceKey device_key_from_seed(const unsigned char* seed);

}  // namespace velmora::engine
