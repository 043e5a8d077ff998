#pragma once

#include <atomic>
#include <filesystem>
#include <memory>

namespace velmora::engine {

// Whether the computer runs on battery power now.
class Battery {
  public:
    virtual ~Battery() = default;
    // False whenever it cannot tell.
    virtual bool on_battery() = 0;
};

// Reads the power supplies under `root` (normally /sys/class/power_supply): on battery when a
// supply of type "Battery" reports the status "Discharging" and no mains or USB supply reports
// that it is online. Supplies of scope "Device" (the batteries of a wireless mouse and the like)
// are not the computer's and do not count.
class SysfsBattery final : public Battery {
  public:
    explicit SysfsBattery(std::filesystem::path root = "/sys/class/power_supply");
    bool on_battery() override;

  private:
    std::filesystem::path root_;
};

// A battery state that tests set.
class FixedBattery final : public Battery {
  public:
    explicit FixedBattery(bool on = false) : on_(on) {}
    bool on_battery() override { return on_; }
    void set(bool on) { on_ = on; }

  private:
    std::atomic<bool> on_;
};

}  // namespace velmora::engine
