#include "velmora/engine/platform/battery.hpp"

#include <fstream>
#include <string>
#include <system_error>

namespace velmora::engine {

namespace {

// The first line of a sysfs attribute file, or empty.
std::string attribute(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    if (in) {
        std::getline(in, line);
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) {
        line.pop_back();
    }
    return line;
}

}  // namespace

SysfsBattery::SysfsBattery(std::filesystem::path root) : root_(std::move(root)) {}

bool SysfsBattery::on_battery() {
    std::error_code ec;
    std::filesystem::directory_iterator it(root_, ec);
    if (ec) {
        return false;
    }
    bool discharging = false;
    bool powered = false;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) {
            return false;
        }
        const auto supply = it->path();
        // A wireless mouse, keyboard or game pad shows up as a battery of scope "Device": only
        // the computer's own supplies count.
        if (attribute(supply / "scope") == "Device") {
            continue;
        }
        const std::string type = attribute(supply / "type");
        if (type == "Battery") {
            if (attribute(supply / "status") == "Discharging") {
                discharging = true;
            }
        } else if (type == "Mains" || type == "USB" || type == "USB_C" || type == "USB_PD") {
            if (attribute(supply / "online") == "1") {
                powered = true;
            }
        }
    }
    return discharging && !powered;
}

}  // namespace velmora::engine
