// "Show my data": the shell opens the data folder in the user's file manager itself, with or
// without an engine (the rescue and could-not-open screens send the user there), and says where
// the folder is when it cannot be opened. The file manager is a handler of folders that the suite
// sets up as the user's default; without it no program of the system opens folders.
#include <gmock/gmock.h>

#include "desktop/suite.hpp"

namespace velmora::desktop::suite {
namespace {

// Makes `exec` the user's default program for folders in `home`.
void set_folder_handler(const Home& home, const std::string& exec) {
    const auto applications = home.path() / "data" / "applications";
    std::filesystem::create_directories(applications);
    std::ofstream(applications / "velmora-test-files.desktop")
        << "[Desktop Entry]\nType=Application\nName=Files\nExec=" << exec
        << "\nMimeType=inode/directory;\n";
    std::ofstream(home.config() / "mimeapps.list")
        << "[Default Applications]\ninode/directory=velmora-test-files.desktop\n";
}

TEST(ShowFolder, TheDataFolderOpensWithOrWithoutAnEngine) {
    struct Case {
        std::string name;
        bool damaged;  // the data file cannot be opened: no engine
        bool opens;    // the file manager starts
    };
    const std::vector<Case> cases{
        {"engine", false, true},
        {"no engine", true, true},
        {"no file manager", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Home home;
        const auto opened = home.path() / "opened.txt";
        auto environment = home.environment();
        if (c.opens) {
            set_folder_handler(home, "/bin/sh -c 'echo \"$1\" >> " + opened.string() + "' sh %u");
        } else {
            // No program of the system's either (GTK's settings schemas stay where they are).
            const auto empty = home.path() / "no-programs";
            std::filesystem::create_directories(empty);
            environment["XDG_DATA_DIRS"] = empty.string();
            environment["GSETTINGS_SCHEMA_DIR"] = "/usr/share/glib-2.0/schemas";
        }
        if (c.damaged) {
            std::filesystem::create_directories(home.data());
            std::ofstream(home.data() / "velmora.db") << std::string(8192, 'x');
        }
        const auto report = home.path() / "report.txt";
        environment["VELMORA_TEST_REPORT"] = report.string();
        environment["VELMORA_TEST_START"] = "velmora://app/index.html?steps=show-data";
        Process shell(test_shell_path(), {}, environment,
                      artifact_folder() / "show-folder-output.log");
        ASSERT_TRUE(wait_until([&] { return has_line_starting(read_lines(report), "steps done"); }))
            << read_file(report);
        const auto lines = read_lines(report);
        if (c.opens) {
            EXPECT_THAT(lines, ::testing::Contains("show-data null"));
            ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(opened); }));
            // The folder's path (the file manager's entry takes addresses; a local one is handed
            // over as its path).
            EXPECT_EQ(read_file(opened), home.data().string() + "\n");
        } else {
            nlohmann::json failed = reported_json(lines, "show-data error ");
            ASSERT_TRUE(failed.is_object()) << read_file(report);
            EXPECT_EQ(failed.value("message", ""),
                      "The folder could not be shown. It is " + home.data().string());
            // As the web UI's tests read it, with the folder of a user of its own.
            std::string text = failed.dump();
            for (auto at = text.find(home.path().string()); at != std::string::npos;
                 at = text.find(home.path().string()))
                text.replace(at, home.path().string().size(), "/home/ann");
            hold_shell_answer("show_folder_failed", nlohmann::json::parse(text));
        }
        shell.terminate();
    }
}

}  // namespace
}  // namespace velmora::desktop::suite
