/*
 * Resolves the optional `competitor` argument to a library entry without copying it. The result
 * points into the `app` passed in, so the caller must keep that object alive and unchanged while
 * using it.
 */
#include "subject_arg.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "velmora/mcp/tools/frame.hpp"

namespace velmora::mcp {

core::Result<const nlohmann::json*, std::string> read_subject_arg(const nlohmann::json& args,
                                                                  const nlohmann::json& app) {
    const auto id = whole_number(member(args, "competitor"));
    // An id that does not read as a whole number counts as not given and selects the app itself;
    // only a readable id without a match is an error.
    if (!id) {
        return &app;
    }
    if (const nlohmann::json* rival = find_rival(app, *id)) {
        return rival;
    }
    return std::unexpected(
        fmt::format("{} has no competitor with the id {}.", json_name(app), *id));
}

}  // namespace velmora::mcp
