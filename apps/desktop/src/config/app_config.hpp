#pragma once

#include <array>
#include <string_view>

namespace velmora::desktop {

// The application's compiled configuration: identity, the web view's content policy, the update
// key and the framework commands the main window's page may use.
struct AppConfig {
    std::string_view product_name = "Velmora";
    std::string_view version = "0.1.12";
    std::string_view identifier = "app.velmora.app";
    std::string_view description = "ASO on your own computer";
    std::string_view package_name = "velmora";
    // The origin the embedded UI is served from, and its first page.
    std::string_view ui_origin = "velmora://app";
    std::string_view ui_start = "velmora://app/index.html";
    // The development server of the web UI (development builds only).
    std::string_view dev_origin = "http://localhost:1420";
    // The page may load images only from itself, data and blob URLs and the picture scheme; it
    // may talk to nothing over the network (the bridge is no network connection).
    std::string_view content_policy =
        "default-src 'self'; base-uri 'none'; connect-src 'none'; font-src 'self' data:; "
        "form-action 'none'; frame-src 'none'; img-src 'self' data: blob: picture:; "
        "object-src 'none'; style-src 'self' 'unsafe-inline'";
    // The minisign public key of update files: standard base64 of the key file's two lines.
    std::string_view update_public_key =
        "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgODhBNERDM0ExMDIwQUNDNwpSV1RIckNBUU90eW"
        "tp"
        "UE5ob0U0MGEvOFRCVmdHeEx0a3RpWm8vKytlSGVVREo4SUtJK3lPQWdIQQo=";
    // The update target of this build.
    std::string_view update_target = "linux-x86_64";
    // The framework commands granted to the window "main" besides the app's own fifteen.
    std::array<std::string_view, 4> granted_framework_commands = {
        "event.listen", "event.unlisten", "window.toggle_maximize", "window.start_dragging"};
    // The app's own commands, none restricted.
    std::array<std::string_view, 15> commands = {
        "call",         "zoom",         "rescue",       "restart",       "open_csv",
        "open_link",    "save_file",    "next_page",    "show_folder",   "look_update",
        "reveal_saved", "close_window", "update_ready", "choose_folder", "ask_notifications"};
    // Main window sizes in logical pixels.
    int window_width = 1440;
    int window_height = 900;
    int min_width = 1180;
    int min_height = 720;
};

inline constexpr AppConfig app_config{};

}  // namespace velmora::desktop
