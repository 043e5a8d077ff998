#include "velmora/core/text/csv.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::core {
namespace {

TEST(CsvCell, FormulaGuardAndQuoting) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"plain", "plain"},
        // numbers stay as they are
        {"-12", "-12"},
        {"+3.5e2", "+3.5e2"},
        {"-.5", "-.5"},
        {"-7.", "-7."},
        {"-1E-3", "-1E-3"},
        {"12-3", "12-3"},  // only the first character counts
        // everything else that starts like a formula is guarded
        {"-", "'-"},
        {"+", "'+"},
        {"-.", "'-."},
        {"-1e", "'-1e"},
        {"-5%", "'-5%"},
        {"+1 555 0100", "'+1 555 0100"},
        {"=SUM(A1)", "'=SUM(A1)"},
        {"@cmd", "'@cmd"},
        {"\tx", "'\tx"},
        {"-inf", "'-inf"},  // no lenient number forms: inf, nan, hex
        {"+nan", "'+nan"},
        {"-0x1A", "'-0x1A"},
        {"- 5", "'- 5"},
        {"-5 ", "'-5 "},
        // quoting
        {"Photo, Video", "\"Photo, Video\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"a;b", "\"a;b\""},
        {"line\nbreak", "\"line\nbreak\""},
        {"\rx", "\"'\rx\""},
        {"=1,2", "\"'=1,2\""},
        {"=\"x\"", "\"'=\"\"x\"\"\""},
    };
    for (const auto& [text, cell] : cases) {
        EXPECT_EQ(csv_cell(text), cell) << text;
    }
}

}  // namespace
}  // namespace velmora::core
