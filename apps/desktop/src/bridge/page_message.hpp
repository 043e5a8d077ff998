#pragma once

// A message the page posts to the shell, as JSON text from the web view.

#include <nlohmann/json.hpp>

namespace velmora::desktop {

// The message read as every outside text is (the one nesting limit, no NUL, UTF-8); null for a
// missing, unreadable or over-deep text, which is then no command.
nlohmann::json read_page_message(const char* text);

}  // namespace velmora::desktop
