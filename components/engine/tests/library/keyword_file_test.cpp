/*
 * Checks the parser that turns the text of a keyword file into accepted rows and a preview,
 * without any engine or database. The tests follow the path of the text: the separator is chosen
 * from the first non-blank line, the text is split into rows, the header assigns roles to columns,
 * and each row is accepted, counted as a repeat or reported as bad. The two helpers keep later
 * tests short. Columns are always listed as keyword, country, tags and note.
 */
#include "velmora/engine/library/keyword_file.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::engine {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// The check is an EXPECT because gtest's ASSERT macros can only return from a function without a
// result. After a failure the caller gets an empty file, so tests should check sizes or use at()
// before they read elements.
KeywordFile parse(std::string_view text, std::optional<Columns> columns = std::nullopt,
                  std::string_view country = "us") {
    auto file = parse_keyword_file(text, columns, country);
    EXPECT_TRUE(file.has_value()) << (file ? "" : file.error().message);
    return file ? *file : KeywordFile{};
}

std::vector<std::string> keywords_of(const KeywordFile& file) {
    std::vector<std::string> out;
    for (const auto& row : file.accepted)
        out.push_back(row.keyword);
    return out;
}

TEST(KeywordFileSeparator, FirstNonBlankLineVotesAndTiesFollowTheirOrder) {
    struct Case {
        std::string text;
        char want;
    };
    // The separator seen most often wins. In a tie the comma beats the semicolon and the tab, the
    // bar beats both of those too, and the tab beats the semicolon. Separators inside quotes have
    // no vote: in "a,b";c the comma would otherwise win the tie. With no vote at all the comma is
    // used.
    const std::vector<Case> cases = {
        {"a,b;c\n", ','},       {"a;b\tc\n", '\t'},      {"a;b|c\n", '|'},
        {"a;b\tc|d\n", '|'},    {"abc\n", ','},          {"", ','},
        {"  \n\r\n", ','},      {"\"a,b\";c\n", ';'},    {"\n\n a;b;c,d\n", ';'},
        {"a\tb\tc,d,e\n", ','}, {"x|y\r\na,b,c\n", '|'},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keyword_file_separator(c.text), c.want) << c.text;
    }
}

TEST(KeywordFileRows, QuotingLineEndsAndBlankRows) {
    struct Case {
        std::string text;
        char separator;
        Rows want;
    };
    // A quote opens a quoted cell only as its very first character; after a space or a letter it
    // is plain text, so the space before "b,c" makes three cells. Text after the closing quote is
    // joined on, and an open quote runs to the end. Outside quotes a carriage return vanishes
    // without ending the row. Unquoted cells lose the white space around them, the Unicode em
    // space included, and rows with nothing but blank cells are dropped.
    const std::vector<Case> cases = {
        {"\"a,b\";c", ';', {{"a,b", "c"}}},
        {"ab\"cd,e", ',', {{"ab\"cd", "e"}}},
        {"\"a\"\"b\",c", ',', {{"a\"b", "c"}}},
        {"\"ab\"cd,e", ',', {{"abcd", "e"}}},
        {"\"line\none\",x\ny", ',', {{"line\none", "x"}, {"y"}}},
        {"a, \"b,c\"", ',', {{"a", "\"b", "c\""}}},
        {"a\r\nb\r\n", ',', {{"a"}, {"b"}}},
        {"a\rb\rc", ',', {{"abc"}}},
        {"a\n\n,,\n  \nb", ',', {{"a"}, {"b"}}},
        {"\"open,x", ',', {{"open,x"}}},
        {"a,", ',', {{"a", ""}}},
        {"\xEF\xBB\xBFkw", ',', {{"\xEF\xBB\xBFkw"}}},
        {" \xE2\x80\x83x\t", ',', {{"x"}}},
        {"\"a\r\nb\"\r\n", ',', {{"a\r\nb"}}},
        {"x\"y\"z,\"\"", ',', {{"x\"y\"z", ""}}},
        {"\"a\"\"\"\tb\t\"\"", '\t', {{"a\"", "b", ""}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keyword_file_rows(c.text, c.separator, 100), c.want) << c.text;
    }
    // Reading stops one row past the limit.
    EXPECT_EQ(keyword_file_rows("a\nb\nc\nd", ',', 1), (Rows{{"a"}, {"b"}}));
}

TEST(KeywordFile, FileLevelFailures) {
    struct Case {
        std::string text;
        std::string_view message;
    };
    std::string over = "keyword\n";
    // The header and 20,001 data rows, one more than the limit allows.
    for (int i = 0; i < 20'001; ++i)
        over += "k" + std::to_string(i) + "\n";
    const std::vector<Case> cases = {
        {"", import_message::empty_file},           {" \n\t\r\n", import_message::empty_file},
        {",,\n , ,\n", import_message::empty_file}, {"; ;\n;;\n", import_message::empty_file},
        {over, import_message::too_many_rows},
    };
    for (const auto& c : cases) {
        auto file = parse_keyword_file(c.text, std::nullopt, "us");
        ASSERT_FALSE(file.has_value());
        EXPECT_EQ(file.error().code, api_code::validation_failed);
        EXPECT_EQ(file.error().message, c.message);
        EXPECT_FALSE(file.error().detail.has_value());
    }
}

TEST(KeywordFile, TwentyThousandDataRowsAreRead) {
    std::string text = "keyword\n";
    for (int i = 0; i < 20'000; ++i)
        text += "k" + std::to_string(i) + "\n";
    auto file = parse(text);
    EXPECT_EQ(file.preview.rows, 20'000u);
    EXPECT_EQ(file.preview.good, 20'000u);
    // A plain list may hold 20,001 lines: the first one is only the header candidate.
    auto list = parse(text.substr(std::string("keyword\n").size()) + "last\n");
    EXPECT_EQ(list.preview.rows, 20'001u);
}

TEST(KeywordFile, HeaderDetection) {
    struct Case {
        std::string text;
        std::vector<std::string> header;
        Columns columns;
        std::uint64_t rows;
    };
    // A cell may match a role by its exact name or by containing one, as Keyword (EN) does. A
    // single column without a known name is a plain list: it gets the header Keyword and its first
    // line stays a row. With several columns the first line is always taken as the header, even if
    // no role is found, so a,b leaves one row. The byte order mark stays in the header cell here,
    // yet the keyword column is still found.
    const std::vector<Case> cases = {
        {"Keyword,Search Volume,Notes\nx,1,n\n",
         {"Keyword", "Search Volume", "Notes"},
         {0, std::nullopt, std::nullopt, 2},
         1},
        {"Rank,Keyword (EN)\n1,x\n",
         {"Rank", "Keyword (EN)"},
         {1, std::nullopt, std::nullopt, std::nullopt},
         1},
        {"App Store Rank,Term\n1,x\n",
         {"App Store Rank", "Term"},
         {1, 0, std::nullopt, std::nullopt},
         1},
        // An exact name wins over an earlier cell that only contains one.
        {"my keywords,query,Country code,Storefront\nx,y,us,de\n",
         {"my keywords", "query", "Country code", "Storefront"},
         {1, 3, std::nullopt, std::nullopt},
         1},
        {"one\ntwo\n", {"Keyword"}, {0, std::nullopt, std::nullopt, std::nullopt}, 2},
        {"a,b\nc,d\n", {"a", "b"}, {}, 1},
        {"Labels;Comment;Keywords\nt;n;k\n",
         {"Labels", "Comment", "Keywords"},
         {2, std::nullopt, 0, 1},
         1},
        {"\xEF\xBB\xBFKeyword,Country\nx,us\n",
         {"\xEF\xBB\xBFKeyword", "Country"},
         {0, 1, std::nullopt, std::nullopt},
         1},
    };
    for (const auto& c : cases) {
        auto file = parse(c.text);
        EXPECT_EQ(file.preview.header, c.header) << c.text;
        EXPECT_EQ(file.preview.columns, c.columns) << c.text;
        EXPECT_EQ(file.preview.rows, c.rows) << c.text;
    }
}

TEST(KeywordFile, PlainListStartsAtLineTwo) {
    auto file = parse("\n\nfirst\n\n,\nsecond\n" + std::string(101, 'x') + "\n");
    EXPECT_EQ(keywords_of(file), (std::vector<std::string>{"first", "second"}));
    ASSERT_EQ(file.preview.bad.size(), 1u);
    EXPECT_EQ(file.preview.bad[0].line, 4u);
    EXPECT_EQ(file.preview.bad[0].text, std::string(80, 'x'));
    EXPECT_EQ(file.preview.bad[0].why, import_message::too_long);
}

TEST(KeywordFile, SeveralColumnsWithoutKeywordNeedTheCallersColumns) {
    const std::string text = "a,b\nfirst,x\nsecond,y\n";
    auto file = parse(text);
    // No column has the keyword role, so each row fails by itself and the parse as a whole still
    // succeeds.
    EXPECT_EQ(file.preview.good, 0u);
    ASSERT_EQ(file.preview.bad.size(), 2u);
    EXPECT_EQ(file.preview.bad[0],
              (ImportProblem{2, "first, x", std::string(import_message::no_keyword)}));
    EXPECT_EQ(file.preview.bad[1].line, 3u);

    auto chosen = parse(text, Columns{.keyword = 1});
    EXPECT_EQ(keywords_of(chosen), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(chosen.preview.header, (std::vector<std::string>{"a", "b"}));
    // The caller's columns replace every detected role, also with an absent entry.
    auto replaced = parse("keyword,country\nk,de\n", Columns{.keyword = 0});
    // The file says de, but the choice has no country column, so the row falls back to the default
    // us.
    EXPECT_EQ(replaced.accepted.at(0).countries, std::vector<std::string>{"us"});
    // A column beyond the row's cells is no cell.
    auto beyond = parse("k\n", Columns{.keyword = 5});
    EXPECT_EQ(beyond.preview.bad.at(0).why, import_message::no_keyword);
    // One column may serve several roles.
    auto shared = parse("a,b\nword,x\n", Columns{.keyword = 0, .tags = 0, .note = 0});
    ASSERT_EQ(shared.accepted.size(), 1u);
    EXPECT_EQ(shared.accepted[0], (ImportRow{"word", {"us"}, {"word"}, "word"}));
}

TEST(KeywordFile, RowChecksCountriesAndRepeats) {
    const std::string text =
        "keyword,country,tags,note\n"
        "Photo Editor,us,,\n"
        "photo   EDITOR,US,,\n"  // repeat of the row above
        "Photo Editor,gb,,\n"    // same keyword, other country
        ",us,,\n"                // no keyword
        "maps,Germany,,\n"
        "maps,DE,,\n"  // repeat: Germany is de
        "weather,UK,,\n"
        "weather,Narnia,,\n"
        "clock,,,\n";  // the default country
    auto file = parse(text, std::nullopt, "fr");
    EXPECT_EQ(keywords_of(file), (std::vector<std::string>{"Photo Editor", "Photo Editor", "maps",
                                                           "weather", "clock"}));
    std::vector<std::string> codes;
    for (const auto& row : file.accepted)
        codes.push_back(row.countries.at(0));
    EXPECT_EQ(codes, (std::vector<std::string>{"us", "gb", "de", "gb", "fr"}));
    EXPECT_EQ(file.preview.repeated, 2u);
    // Photo Editor, maps, weather and clock; a keyword in two countries counts once.
    EXPECT_EQ(file.preview.keywords, 4u);
    EXPECT_EQ(file.preview.countries, (std::vector<std::string>{"de", "fr", "gb", "us"}));
    EXPECT_EQ(file.preview.rows, 9u);
    EXPECT_EQ(file.preview.good, 5u);
    ASSERT_EQ(file.preview.bad.size(), 2u);
    EXPECT_EQ(file.preview.bad[0],
              (ImportProblem{5, ", us, , ", std::string(import_message::no_keyword)}));
    EXPECT_EQ(file.preview.bad[1],
              (ImportProblem{9, "weather, Narnia, , ", "No App Store for \u201cNarnia\u201d"}));
    // The sample holds the first five rows as they were written, with the repeat and the bad row
    // among them.
    EXPECT_EQ(file.preview.sample.size(), 5u);
    EXPECT_EQ(file.preview.sample[1], (std::vector<std::string>{"photo   EDITOR", "US", "", ""}));
}

TEST(KeywordFile, LengthsCountCharactersNotBytes) {
    std::string hundred_kana;
    for (int i = 0; i < 100; ++i)
        hundred_kana += "\xE3\x81\x82";  // three bytes each
    struct Case {
        std::string keyword;
        bool accepted;
    };
    // A hundred kana are 300 bytes and still fit, so a byte limit would wrongly refuse them.
    const std::vector<Case> cases = {
        {std::string(100, 'a'), true},
        {std::string(101, 'a'), false},
        {hundred_kana, true},
        {hundred_kana + "a", false},
    };
    for (const auto& c : cases) {
        auto file = parse("keyword\n" + c.keyword + "\n");
        EXPECT_EQ(file.preview.good, c.accepted ? 1u : 0u) << c.keyword.size();
    }
}

TEST(KeywordFile, TagsAndNotes) {
    struct Case {
        std::string tags;
        std::vector<std::string> want;
    };
    // Commas, semicolons and bars split the tags, which works because the tab separates the cells.
    // Blank pieces are dropped and only the first ten tags are kept. A and a both stay at this
    // stage, since tags that differ in case are not merged by the parser.
    const std::vector<Case> cases = {
        {"a;b|c, ,d", {"a", "b", "c", "d"}},
        {"\"1,2,3,4,5,6,7,8,9,10,11\"", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
        {"A|a", {"A", "a"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        auto file = parse("keyword\ttags\nk\t" + c.tags + "\n");
        ASSERT_EQ(file.accepted.size(), 1u);
        EXPECT_EQ(file.accepted[0].tags, c.want) << c.tags;
    }
    std::string note;
    for (int i = 0; i < 2'001; ++i)
        note += "\xC3\xA9";
    auto file = parse("keyword|note\nk|" + note + "\n");
    // Each letter takes two bytes, so 4,000 bytes are 2,000 characters. The longer note is cut
    // there and the row is still accepted.
    EXPECT_EQ(file.accepted.at(0).note, note.substr(0, 4'000));
}

}  // namespace
}  // namespace velmora::engine
