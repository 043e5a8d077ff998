#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora::core {

// Keyword ideas from an app's name and subtitle: pairs of neighbouring words, single words of at
// least three characters and, for a piece of exactly three words, the whole piece; stop words
// break pairs and are never ideas. Normalised texts, without repeats, in the order found.
std::vector<std::string> starter_keywords(std::string_view name, std::string_view subtitle);

// The keywords of a pasted list (separated by commas, semicolons, line breaks, tabs, full-width,
// ideographic or Arabic commas): white space collapsed and trimmed, otherwise as typed; pieces
// that are empty, longer than 100 characters or repeat an earlier keyword's key are dropped.
std::vector<std::string> split_keyword_list(std::string_view text);

}  // namespace velmora::core
