#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace velmora::desktop {

// Whether the address belongs to the embedded UI ("velmora://app/…"). The bridge answers only a
// view whose address does; the navigation filter lets the main window go nowhere else.
bool is_app_address(std::string_view uri);

// The navigation filter: the app's own pages, and in development builds the web UI's
// development server. New windows and every other address (file:// included) are refused.
bool allow_navigation(std::string_view uri, bool development);

// `open_link`'s check: the link in normalised form when its scheme is https or mailto.
enum class LinkRefusal { unreadable, forbidden };
struct LinkError {
    LinkRefusal kind;
    std::string text;
};
std::expected<std::string, LinkError> checked_link(std::string_view url);

// The start-at-login entry: a desktop entry that starts `program` with "--quiet", the Exec line
// quoted by the desktop entry rules.
std::string autostart_entry(std::string_view program);
// One argument of an Exec line, quoted when it needs to be.
std::string quote_exec_argument(std::string_view arg);

}  // namespace velmora::desktop
