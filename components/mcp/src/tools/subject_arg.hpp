#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

#include "velmora/core/result.hpp"

namespace velmora::mcp {

// The library entry a tool speaks about: the app itself, or the competitor of the app whose id
// the `competitor` argument gives. Fails with "{app} has no competitor with the id {id}." when
// the app has no such competitor. The entry lives inside `app`.
core::Result<const nlohmann::json*, std::string> read_subject_arg(const nlohmann::json& args,
                                                                  const nlohmann::json& app);

}  // namespace velmora::mcp
