// The keyword-file import's reader under arbitrary files, with the detected columns and with
// columns given by the caller.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "velmora/engine/library/keyword_file.hpp"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // The answers do not matter: only a crash or a sanitizer report is a finding.
    (void)engine::parse_keyword_file(text, std::nullopt, "us");
    // Columns past the end of every row, the largest index included.
    const engine::Columns given{0, 2, 1, UINT64_MAX};
    (void)engine::parse_keyword_file(text, given, "zz");
    return 0;
}
