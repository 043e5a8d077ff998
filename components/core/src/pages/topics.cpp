#include "velmora/core/pages/topics.hpp"

#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <map>
#include <nlohmann/json.hpp>

#include "fatal.hpp"
#include "tables.hpp"

namespace velmora::embedded {
extern const std::string_view topics_json;
}

namespace velmora::core {
namespace {

using detail::TopicTable;

icu::UnicodeString to_unicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

// Matched against a text that is already lower-cased and simply folded (see `classify_review`), so
// the pattern itself is compiled case-sensitive: the engine's own case-insensitive mode folds fully
// ("ß" would match "ss") and changes what \W, \S and the like match. Only a line feed ends a
// line, so "." takes every other character (a carriage return or U+2028 between "won" and "t open"
// included).
std::shared_ptr<const icu::RegexPattern> compile(const std::string& pattern) {
    UParseError where{};
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(to_unicode(pattern), UREGEX_UNIX_LINES, where, status));
    if (U_FAILURE(status) || !compiled) {
        detail::stop_process("valid topic pattern");
    }
    return compiled;
}

}  // namespace

TopicTable detail::parse_topics(std::string_view json) {
    nlohmann::json doc;
    TopicTable table;
    try {
        doc = nlohmann::json::parse(json);
        for (const auto& [lang, rows] : doc.at("languages").items()) {
            std::vector<Topic> topics;
            for (const auto& row : rows) {
                topics.push_back(Topic{row.at("id").get<std::string>(),
                                       row.at("label").get<std::string>(),
                                       compile(row.at("pattern").get<std::string>())});
            }
            table.insert_or_assign(lang, std::move(topics));
        }
    } catch (const nlohmann::json::exception&) {
        detail::stop_process("topics.json is valid");
    }
    return table;
}

namespace {

const TopicTable& table() {
    static const TopicTable topics = detail::parse_topics(embedded::topics_json);
    return topics;
}

}  // namespace

const std::vector<Topic>* topics_for_lang(std::string_view lang) {
    const TopicTable& topics = table();
    const auto found = topics.find(lang);
    return found == topics.end() ? nullptr : &found->second;
}

std::vector<std::string_view> classify_review(std::string_view lang, std::string_view title,
                                              std::string_view body) {
    std::vector<std::string_view> ids;
    const std::vector<Topic>* topics = topics_for_lang(lang);
    if (topics == nullptr || topics->empty()) {
        return ids;
    }
    std::string joined;
    joined.reserve(title.size() + 1 + body.size());
    joined.append(title).append(" ").append(body);
    icu::UnicodeString lowered = to_unicode(joined);
    lowered.toLower(icu::Locale::getRoot());
    // Simple case folding, one character at a time, so that matching the lower-case patterns is
    // case-insensitive in the simple sense ("ſ" is "s"; "ß" stays one character).
    icu::UnicodeString text;
    for (int32_t i = 0; i < lowered.length();) {
        const UChar32 c = lowered.char32At(i);
        text.append(u_foldCase(c, U_FOLD_CASE_DEFAULT));
        i += U16_LENGTH(c);
    }
    for (const Topic& topic : *topics) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> matcher(topic.pattern->matcher(text, status));
        if (U_FAILURE(status) || !matcher) {
            continue;
        }
        if (matcher->find(status) && U_SUCCESS(status)) {
            ids.push_back(topic.id);
        }
    }
    return ids;
}

}  // namespace velmora::core
