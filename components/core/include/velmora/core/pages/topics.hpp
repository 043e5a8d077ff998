#pragma once

#include <unicode/uversion.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

U_NAMESPACE_BEGIN
class RegexPattern;
U_NAMESPACE_END

namespace velmora::core {

// One built-in review topic: its id, the label the screens show and its compiled expression
// (lower-case; it is matched against a lower-cased, simply folded text). Topics live for the
// whole process.
struct Topic {
    std::string id;
    std::string label;
    std::shared_ptr<const icu::RegexPattern> pattern;
};

// The built-in topics of a store language in table order; null when the table has no entry for
// exactly that tag.
const std::vector<Topic>* topics_for_lang(std::string_view lang);

// The ids of the topics whose expression matches anywhere in the title, a blank and the body
// (lower-cased with the full mapping, then simply case-folded, so "PROGREß" is not "progress"),
// in table order, each once. Empty when the language has no topics.
std::vector<std::string_view> classify_review(std::string_view lang, std::string_view title,
                                              std::string_view body);

}  // namespace velmora::core
