// The file commands' work that needs no dialog: reading a chosen CSV file, the save request and
// writing the saved file.
#include "bridge/file_commands.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "rules/file_rules.hpp"
#include "velmora/core/files/whole_file.hpp"

namespace velmora::desktop {

namespace {

std::mutex saved_mutex;
std::vector<std::filesystem::path> saved_files;

}  // namespace

std::expected<nlohmann::json, CommandError> read_csv_file(const std::filesystem::path& file) {
    std::error_code ec;
    auto size = std::filesystem::file_size(file, ec);
    if (ec)
        return std::unexpected(file_error(ec.value(), ec.message()));
    if (size > kMaxCsvBytes)
        return std::unexpected(
            CommandError{"VALIDATION_FAILED", "The file is larger than 20 MB.", {}, {}});
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::unexpected(file_error(errno, std::strerror(errno)));
    std::ostringstream buf;
    buf << in.rdbuf();
    nlohmann::json name = nullptr;
    if (file.has_filename())
        name = file.filename().string();
    return nlohmann::json{{"name", name}, {"text", decode_text_file(buf.str())}};
}

std::expected<SaveRequest, std::string> read_save_request(const nlohmann::json& args) {
    if (!args.is_object() || !args.contains("name") || !args["name"].is_string())
        return std::unexpected("invalid args for command save_file: name is required");
    std::optional<std::string> text;
    std::optional<std::vector<std::uint8_t>> bytes;
    if (auto t = args.find("text"); t != args.end() && !t->is_null()) {
        if (!t->is_string())
            return std::unexpected("invalid args for command save_file: text");
        text = t->get<std::string>();
    }
    if (auto b = args.find("bytes"); b != args.end() && !b->is_null()) {
        if (!b->is_array())
            return std::unexpected("invalid args for command save_file: bytes");
        bytes.emplace();
        for (const auto& v : *b) {
            if (!v.is_number_integer() || v.get<std::int64_t>() < 0 || v.get<std::int64_t>() > 255)
                return std::unexpected("invalid args for command save_file: bytes");
            bytes->push_back(static_cast<std::uint8_t>(v.get<std::int64_t>()));
        }
    }
    return SaveRequest{clean_file_name(args["name"].get<std::string>()),
                       saved_file_content(text, bytes)};
}

std::expected<void, CommandError> write_saved_file(const std::filesystem::path& path,
                                                   const std::string& content) {
    // A link chosen in the dialog stays a link: the file it points to is the one replaced.
    std::error_code ec;
    std::filesystem::path target = path;
    if (std::filesystem::is_symlink(path, ec)) {
        if (auto real = std::filesystem::canonical(path, ec); !ec) {
            target = real;
        }
    }
    // Written beside the old file and renamed over it only when whole, so a failed save (a full
    // disk) leaves the old file as it was, and a new path without a half file.
    if (auto written =
            core::write_whole_file(target, content, core::WholeFileOptions().keeping_mode());
        !written) {
        return std::unexpected(file_error(written.error().value(), written.error().message()));
    }
    std::lock_guard lock(saved_mutex);
    saved_files.push_back(path);
    return {};
}

bool was_saved_here(const std::filesystem::path& path) {
    std::lock_guard lock(saved_mutex);
    for (const auto& p : saved_files) {
        if (p.lexically_normal() == path.lexically_normal())
            return true;
    }
    return false;
}

}  // namespace velmora::desktop
