// The file commands through the system's file dialogs, answered inside the test shell through
// GTK as a user answers them: what each dialog shows (proposed name, filter, parent window) and
// what the page gets back and finds on disk.
#include <gmock/gmock.h>

#include "desktop/suite.hpp"

namespace velmora::desktop::suite {
namespace {

using ::testing::ElementsAreArray;

TEST(FileDialogs, SaveOpenAndChooseAsTheUserAnswers) {
    Home home;
    const auto folder = home.path() / "files";
    std::filesystem::create_directories(folder);
    // A spreadsheet's UTF-16 export with a byte-order mark.
    std::ofstream(folder / "words.csv", std::ios::binary)
        << std::string("\xFF\xFEk\0,\0\xE9\0\n\0", 10);
    const auto saved = folder / "a-b-c-d.csv";

    struct Case {
        std::string step;    // what the page asks for
        std::string answer;  // what the user does in the dialog
        std::string shown;   // what the dialog showed
        std::string got;     // what the page got
    };
    const std::vector<Case> cases{
        // The proposed name is cleaned; the file gets exactly one byte-order mark.
        {"save", "accept " + folder.string(),
         "dialog save name=a-b-c-d.csv filters=none parent=yes", "save \"" + saved.string() + "\""},
        // The chosen file's text, decoded by its mark.
        {"open", "accept " + (folder / "words.csv").string(),
         "dialog open name= filters=CSV parent=no",
         "open {\"name\":\"words.csv\",\"text\":\"k,\u00e9\\n\"}"},
        {"save", "cancel", "dialog save name=a-b-c-d.csv filters=none parent=yes", "save null"},
        {"open", "cancel", "dialog open name= filters=CSV parent=no", "open null"},
        {"folder", "accept " + folder.string(), "dialog folder name= filters=none parent=no",
         "folder \"" + folder.string() + "\""},
        {"folder", "cancel", "dialog folder name= filters=none parent=no", "folder null"},
    };

    const auto answers = home.path() / "answers.txt";
    const auto report = home.path() / "report.txt";
    std::string steps;
    std::vector<std::string> expected;
    {
        std::ofstream out(answers);
        for (const auto& c : cases) {
            out << c.answer << "\n";
            steps += (steps.empty() ? "" : ",") + c.step;
            expected.insert(expected.end(), {c.step + " asking", c.shown, c.got});
        }
    }
    auto env = home.environment();
    env["VELMORA_TEST_REPORT"] = report.string();
    env["VELMORA_TEST_DIALOGS"] = answers.string();
    env["VELMORA_TEST_START"] = "velmora://app/index.html?steps=" + steps;
    env["GTK_USE_PORTAL"] = "0";  // GTK's own chooser, not a portal's
    Process shell(test_shell_path(), {}, env, artifact_folder() / "file-dialogs-output.log");

    ASSERT_TRUE(wait_until([&] { return has_line_starting(read_lines(report), "steps done"); }))
        << read_file(report);
    // The steps' lines and the dialogs' lines, in the order they came.
    std::vector<std::string> got;
    bool in_steps = false;
    for (const auto& line : read_lines(report)) {
        if (line == "steps done")
            break;
        in_steps = in_steps || line.ends_with(" asking");
        if (in_steps && !line.starts_with("event "))
            got.push_back(line);
    }
    EXPECT_THAT(got, ElementsAreArray(expected)) << read_file(report);
    EXPECT_EQ(read_file(saved), "\xEF\xBB\xBFk,v");
    shell.terminate();
}

}  // namespace
}  // namespace velmora::desktop::suite
