#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::desktop {

// The largest file `open_csv` reads: 20 MiB.
inline constexpr std::uintmax_t kMaxCsvBytes = 20 * 1024 * 1024;

// A file's text by its first bytes: UTF-16 (either order, after its mark), UTF-8 after its mark
// (invalid sequences replaced), else UTF-8 when valid and ISO-8859-1 when not. No mark is kept.
std::string decode_text_file(std::string_view bytes);

// The proposed name of a saved file: every "/", ":" and "\" becomes "-".
std::string clean_file_name(std::string_view name);

// What `save_file` writes: the bytes when given, else one UTF-8 byte-order mark and the text
// (a leading mark of the text dropped first).
std::string saved_file_content(const std::optional<std::string>& text,
                               const std::optional<std::vector<std::uint8_t>>& bytes);

// The page zoom factor, clamped to 0.8 … 2.0.
double clamp_zoom(double to);

}  // namespace velmora::desktop
