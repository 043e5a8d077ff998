#include "picture/picture_loader.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "picture/picture_rules.hpp"
#include "velmora/engine/platform/logging.hpp"

namespace velmora::desktop {

namespace {

std::optional<std::string> read_whole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream buf;
    buf << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return buf.str();
}

void log_cache_failure(const std::string& text) {
    engine::log_target("velmora_engine::pictures")->warn("picture: {}", text);
}

// Writes the bytes beside `target` under a fresh name (created exclusively) and renames it into
// place; the first failure is logged and ends the store.
void store_picture(const std::filesystem::path& target, std::string_view key,
                   std::string_view bytes) {
    std::error_code ec;
    std::filesystem::create_directories(target.parent_path(), ec);
    if (ec) {
        log_cache_failure(ec.message());
        return;
    }
    std::filesystem::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        temp =
            target.parent_path() / (std::string(key) + "." + std::to_string(randombytes_random()));
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        log_cache_failure(std::strerror(errno));
        return;
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int err = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            log_cache_failure(std::strerror(err));
            return;
        }
        written += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        log_cache_failure(std::strerror(err));
        return;
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        log_cache_failure(std::strerror(err));
    }
}

// The cache file of `source`, read whole and served whatever its age.
std::optional<PictureAnswer> read_cached(EngineLink& engine, std::string_view source) {
    auto cached = read_whole(picture_path(engine.data_folder(), picture_key(source)));
    if (!cached)
        return std::nullopt;
    std::string mime(sniff_image_type(*cached));
    return PictureAnswer{200, std::move(mime), std::move(*cached)};
}

// The fetch, and the store of what it brought.
PictureAnswer fetch_and_store(EngineLink& engine, const std::string& source) {
    if (source.empty()) {
        return {};
    }
    auto fetched = engine.fetch_picture(source);
    if (!fetched) {
        return {};
    }
    std::string mime(sniff_image_type(*fetched));
    if (mime != "application/octet-stream") {
        std::string key = picture_key(source);
        store_picture(picture_path(engine.data_folder(), key), key, *fetched);
    }
    return {200, std::move(mime), std::move(*fetched)};
}

}  // namespace

std::optional<PictureAnswer> cached_picture(EngineLink* engine, std::string_view request_uri) {
    if (engine == nullptr) {
        return PictureAnswer{};
    }
    return read_cached(*engine, picture_source(request_uri));
}

PictureAnswer load_picture(EngineLink* engine, std::string_view request_uri) {
    if (auto cached = cached_picture(engine, request_uri)) {
        return std::move(*cached);
    }
    return fetch_and_store(*engine, picture_source(request_uri));
}

}  // namespace velmora::desktop
