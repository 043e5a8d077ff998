#include "bridge/page_message.hpp"

#include <gtest/gtest.h>

#include <string>

#include "velmora/core/json/strict_json.hpp"

namespace velmora::desktop {
namespace {

std::string nested(std::size_t depth) {
    return "{\"cmd\":\"call\",\"args\":" + std::string(depth, '[') + std::string(depth, ']') + "}";
}

TEST(PageMessage, ReadsACommandAndRefusesWhatIsNotOne) {
    EXPECT_EQ(read_page_message(R"({"cmd":"call","args":{"method":"boot","args":{}}})"),
              (nlohmann::json{{"cmd", "call"},
                              {"args", {{"method", "boot"}, {"args", nlohmann::json::object()}}}}));
    // Nested to the limit the message still reads; one level more, or a hundred thousand, and it
    // is no message at all (nothing that deep is built or handed on).
    EXPECT_TRUE(read_page_message(nested(core::kMaxJsonDepth - 1).c_str()).is_object());
    for (std::size_t depth : {static_cast<std::size_t>(core::kMaxJsonDepth), std::size_t{100000}}) {
        EXPECT_TRUE(read_page_message(nested(depth).c_str()).is_null()) << depth;
    }
    for (const char* text :
         {static_cast<const char*>(nullptr), "", "{\"cmd\":", "\"\xff\"", "nul\x01l"}) {
        EXPECT_TRUE(read_page_message(text).is_null()) << (text ? text : "(none)");
    }
}

}  // namespace
}  // namespace velmora::desktop
