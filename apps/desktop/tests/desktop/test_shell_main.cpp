// The shell as the desktop suite runs it: the real shell, with store and service requests sent
// to the suite's loopback fakes, a channel through which the page reports what it saw (the test
// page itself, or a probe script in a page the suite did not write) and file dialogs answered
// from a list the suite wrote.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/dialog_answers.hpp"
#include "shell/shell.hpp"

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

}  // namespace

int main(int argc, char** argv) {
    velmora::desktop::ShellOptions options;
    if (std::string ca = env("VELMORA_TEST_CA"); !ca.empty()) {
        std::ifstream in(ca);
        std::ostringstream pem;
        pem << in.rdbuf();
        velmora::stores::TestTransport transport;
        transport.ca_pem = pem.str();
        std::stringstream targets(env("VELMORA_TEST_CONNECT_TO"));
        for (std::string entry; std::getline(targets, entry, ',');) {
            if (!entry.empty())
                transport.connect_to.push_back(entry);
        }
        options.test_transport = transport;
    }
    if (std::string report = env("VELMORA_TEST_REPORT"); !report.empty())
        options.report_file = report;
    if (std::string foreign = env("VELMORA_TEST_FOREIGN"); !foreign.empty())
        options.extra_navigation = foreign;
    if (std::string service = env("VELMORA_TEST_SERVICE"); !service.empty())
        options.service_url = service;
    if (std::string start = env("VELMORA_TEST_START"); !start.empty())
        options.start_page = start;
    if (std::string probe = env("VELMORA_TEST_PROBE"); !probe.empty())
        options.probe_script = probe;
    if (std::string every = env("VELMORA_TEST_UPDATE_EVERY"); !every.empty()) {
        // The updater's passes come this many seconds apart, the first as soon after the start.
        options.update_first = options.update_every = std::chrono::seconds(std::stoi(every));
    }
    if (std::string wait = env("VELMORA_TEST_END_WAIT_MS"); !wait.empty()) {
        // The end of the app waits this long for the engine calls that still run.
        options.end_wait = std::chrono::milliseconds(std::stoi(wait));
    }
    if (std::string answers = env("VELMORA_TEST_DIALOGS"); !answers.empty()) {
        std::filesystem::path report = env("VELMORA_TEST_REPORT");
        options.on_file_dialog = [answers = std::filesystem::path(answers),
                                  report](GtkFileChooserNative* dialog) {
            velmora::desktop::suite::answer_file_dialog(dialog, answers, report);
        };
    }
    return velmora::desktop::Shell::get().run(argc, argv, options);
}
