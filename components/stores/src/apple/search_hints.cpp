/*
 * Builds the address and the storefront header value for a search suggestion request, and pulls
 * the suggested terms out of the property list that comes back. The list is scanned as text for
 * term keys followed by a string, without an XML parser, and the terms keep their order in the
 * answer.
 */
#include "velmora/stores/apple/search_hints.hpp"

#include <fmt/format.h>

#include "velmora/stores/http/hosts.hpp"
#include "velmora/stores/read/reader_helpers.hpp"

namespace velmora::stores {
namespace {

bool regex_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

std::string hints_address(std::string_view text) {
    return fmt::format(
        "https://{}/WebObjects/MZSearchHints.woa/wa/hints?clientApplication=Software&term={}",
        store_hosts.apple_hints, encode_query(text));
}

std::string storefront_header(std::uint32_t storefront) {
    // A storefront of 7 gives "7-1,29".
    return fmt::format("{}-1,29", storefront);
}

StoreResult<std::vector<std::string>> read_hints(std::string_view answer) {
    // Tells an answer of another kind, which is an error, from a list without suggestions, which
    // gives an empty vector.
    if (answer.find("<plist") == std::string_view::npos) {
        return std::unexpected(StoreError::unreadable("not a suggestion list"));
    }
    // Every match of <key>term</key>\s*<string>(.*?)</string>, front to back; the term itself
    // does not run over a line end ("\\n" or "\\r").
    static constexpr std::string_view key = "<key>term</key>";
    static constexpr std::string_view open = "<string>";
    static constexpr std::string_view close = "</string>";
    std::vector<std::string> terms;
    std::size_t pos = 0;
    while (true) {
        std::size_t at = answer.find(key, pos);
        if (at == std::string_view::npos) {
            break;
        }
        // Moves just past the start of this key, so that after a failed match the search can still
        // find a later key, even one inside the rejected text.
        pos = at + 1;
        std::size_t i = at + key.size();
        while (i < answer.size() && regex_space(answer[i])) {
            ++i;
        }
        // At the end of the answer substr gives an empty text, which fails the comparison without
        // reading past the end.
        if (answer.substr(i, open.size()) != open) {
            continue;
        }
        std::size_t begin = i + open.size();
        std::size_t end = answer.find(close, begin);
        // No closing tag from here on means no later key can match either, so the scan ends.
        if (end == std::string_view::npos) {
            break;
        }
        std::string_view term = answer.substr(begin, end - begin);
        if (term.find_first_of("\n\r") != std::string_view::npos) {
            continue;
        }
        terms.push_back(decode_entities(term));
        // After a match the search resumes behind the closing tag, so matches do not overlap.
        pos = end + close.size();
    }
    return terms;
}

}  // namespace velmora::stores
