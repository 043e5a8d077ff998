// The shell as the desktop suite runs it: the real shell, with store and service requests sent
// to the suite's loopback fakes, and a channel through which the test page reports what it saw.
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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
    return velmora::desktop::Shell::get().run(argc, argv, options);
}
