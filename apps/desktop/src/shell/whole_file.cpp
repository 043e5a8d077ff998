/*
 * Writes the bytes to a sibling file and renames that over the target, answering nothing on
 * success and a reason otherwise.
 */
#include "shell/whole_file.hpp"

#include <fstream>
#include <system_error>

namespace velmora::desktop {

std::optional<std::string> write_whole_file(const std::filesystem::path& file,
                                            std::string_view bytes, std::string_view unwritten) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec)
        return ec.message();
    auto temp = file;
    // Appends to the name itself, so "a.json" becomes "a.json.new" in the same folder, and the
    // rename stays within one directory.
    temp += ".new";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out)
            return std::string(unwritten);
    }
    std::filesystem::rename(temp, file, ec);
    if (ec)
        return ec.message();
    return std::nullopt;
}

}  // namespace velmora::desktop
