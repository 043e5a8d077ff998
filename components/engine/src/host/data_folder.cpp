/*
 * Gives the database path by joining one fixed file name to the data folder.
 */
#include "velmora/engine/host/data_folder.hpp"

namespace velmora::engine {

std::filesystem::path database_path(const std::filesystem::path& data_dir) {
    return data_dir / "velmora.db";
}

}  // namespace velmora::engine
