// Build tool: compresses every file below a folder with Brotli and writes a C++ source holding
// them as a table sorted by path. The page "/index.html" gets the app's content policy as a meta
// element, so the policy is delivered with the page itself.
//
// Of several folders it takes the first that holds an index.html (the built web UI, else the
// fallback page), and it runs on every build where one of them may have changed: the depfile
// names every folder and file it looked at, and a fingerprint of the inputs in the output keeps
// an unchanged UI from being compressed and compiled again.
#include <brotli/encode.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "config/app_config.hpp"

namespace fs = std::filesystem;

namespace {

std::string mime_of(const fs::path& p) {
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (ext == ".html")
        return "text/html; charset=utf-8";
    if (ext == ".js" || ext == ".mjs")
        return "text/javascript; charset=utf-8";
    if (ext == ".css")
        return "text/css; charset=utf-8";
    if (ext == ".json")
        return "application/json";
    if (ext == ".svg")
        return "image/svg+xml";
    if (ext == ".png")
        return "image/png";
    if (ext == ".jpg" || ext == ".jpeg")
        return "image/jpeg";
    if (ext == ".webp")
        return "image/webp";
    if (ext == ".ico")
        return "image/x-icon";
    if (ext == ".woff2")
        return "font/woff2";
    if (ext == ".woff")
        return "font/woff";
    if (ext == ".txt")
        return "text/plain; charset=utf-8";
    return "application/octet-stream";
}

std::string with_policy(std::string html) {
    std::string meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"" +
                       std::string(velmora::desktop::app_config.content_policy) + "\">";
    std::string lower = html;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    auto head = lower.find("<head");
    if (head != std::string::npos) {
        auto end = lower.find('>', head);
        if (end != std::string::npos) {
            html.insert(end + 1, meta);
            return html;
        }
    }
    return meta + html;
}

// The first folder that holds an index.html, else the last one.
fs::path pick_folder(const std::vector<fs::path>& folders) {
    for (const auto& f : folders) {
        std::error_code ec;
        if (fs::is_regular_file(f / "index.html", ec))
            return f;
    }
    return folders.back();
}

// FNV-1a over everything the output is made of, so an unchanged UI is not compressed again.
struct Fingerprint {
    std::uint64_t value = 14695981039346656037ull;
    void add(std::string_view text) {
        for (unsigned char c : text) {
            value ^= c;
            value *= 1099511628211ull;
        }
        // The length too, so that ("ab", "c") and ("a", "bc") differ.
        std::string size = std::to_string(text.size()) + ";";
        for (unsigned char c : size) {
            value ^= c;
            value *= 1099511628211ull;
        }
    }
    std::string hex() const {
        char buf[17];
        std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(value));
        return buf;
    }
};

// A path as a Makefile-style dependency list writes it.
std::string depfile_path(const fs::path& p) {
    std::string out;
    for (char c : p.string()) {
        if (c == ' ' || c == '#' || c == '\\')
            out += '\\';
        if (c == '$')
            out += '$';
        out += c;
    }
    return out;
}

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream buf;
    buf << in.rdbuf();
    return buf.str();
}

// Writes `text` to `path` unless it already holds exactly that.
bool write_if_changed(const fs::path& path, const std::string& text) {
    {
        std::ifstream old(path, std::ios::binary);
        if (old && read_all(path) == text)
            return true;
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    return static_cast<bool>(file);
}

// Bumped whenever the generated source changes its form.
constexpr std::string_view kFormat = "ui-table 2";

}  // namespace

int main(int argc, char** argv) {
    std::optional<fs::path> depfile;
    std::optional<fs::path> source_file;
    std::vector<std::string> rest;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if ((arg == "--depfile" || arg == "--source-file") && i + 1 < argc) {
            (arg == "--depfile" ? depfile : source_file) = fs::path(argv[++i]);
        } else {
            rest.push_back(arg);
        }
    }
    if (rest.size() < 2) {
        std::cerr << "usage: embed_ui [--depfile FILE] [--source-file FILE] <output.cpp> "
                     "<folder>...\n"
                     "  embeds the first folder that holds an index.html (else the last one)\n";
        return 2;
    }
    fs::path out = rest[0];
    std::vector<fs::path> folders;
    for (std::size_t i = 1; i < rest.size(); ++i)
        folders.push_back(fs::absolute(rest[i]).lexically_normal());
    fs::path root = pick_folder(folders);
    std::error_code ec;
    if (!fs::is_directory(root, ec)) {
        std::cerr << "embed_ui: " << root.string() << " is not a folder\n";
        return 1;
    }

    // What a later build must look at to know whether the table is still right: the folders
    // passed over (and their parents, where they would appear), the chosen folder's folders and
    // files.
    std::vector<fs::path> watched;
    for (const auto& f : folders) {
        if (fs::is_directory(f.parent_path(), ec))
            watched.push_back(f.parent_path());
        if (fs::is_directory(f, ec))
            watched.push_back(f);
        if (f == root)
            break;
    }

    struct Entry {
        std::string path;
        std::string mime;
        std::string raw;
        std::string packed;
    };
    std::vector<Entry> entries;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        if (item.is_directory()) {
            watched.push_back(item.path());
            continue;
        }
        if (!item.is_regular_file())
            continue;
        watched.push_back(item.path());
        Entry e;
        e.path = "/" + fs::relative(item.path(), root).generic_string();
        e.mime = mime_of(item.path());
        e.raw = read_all(item.path());
        if (e.path == "/index.html")
            e.raw = with_policy(e.raw);
        entries.push_back(std::move(e));
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.path < b.path; });

    if (depfile) {
        std::string deps = depfile_path(out) + ":";
        for (const auto& w : watched)
            deps += " \\\n  " + depfile_path(w);
        deps += "\n";
        if (!write_if_changed(*depfile, deps)) {
            std::cerr << "embed_ui: could not write " << depfile->string() << "\n";
            return 1;
        }
    }
    if (source_file && !write_if_changed(*source_file, root.generic_string() + "\n")) {
        std::cerr << "embed_ui: could not write " << source_file->string() << "\n";
        return 1;
    }

    Fingerprint print;
    print.add(kFormat);
    print.add(root.generic_string());
    for (const auto& e : entries) {
        print.add(e.path);
        print.add(e.mime);
        print.add(e.raw);
    }
    const std::string print_line = "// fingerprint " + print.hex() + "\n";
    {
        std::ifstream old(out, std::ios::binary);
        std::string first, second;
        if (old && std::getline(old, first) && std::getline(old, second) &&
            second + "\n" == print_line)
            return 0;
    }

    for (auto& e : entries) {
        std::size_t size = BrotliEncoderMaxCompressedSize(e.raw.size());
        if (size == 0)
            size = e.raw.size() + 1024;
        e.packed.resize(size);
        if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW,
                                   BROTLI_MODE_GENERIC, e.raw.size(),
                                   reinterpret_cast<const uint8_t*>(e.raw.data()), &size,
                                   reinterpret_cast<uint8_t*>(e.packed.data()))) {
            std::cerr << "embed_ui: could not compress " << e.path << "\n";
            return 1;
        }
        e.packed.resize(size);
    }

    std::ostringstream os;
    os << "// Generated by embed_ui from " << root.generic_string() << "; do not edit.\n"
       << print_line
       << "#include \"config/ui_files.hpp\"\n\nnamespace velmora::desktop {\nnamespace {\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        os << "constexpr unsigned char file_" << i << "[] = {";
        for (std::size_t j = 0; j < entries[i].packed.size(); ++j) {
            if (j % 24 == 0)
                os << "\n    ";
            os << static_cast<unsigned>(static_cast<unsigned char>(entries[i].packed[j])) << ",";
        }
        os << "0};\n";
    }
    os << "const UiFile table[] = {\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        os << "    {\"" << entries[i].path << "\", \"" << entries[i].mime << "\", "
           << entries[i].raw.size() << ", std::string_view(reinterpret_cast<const char*>(file_" << i
           << "), " << entries[i].packed.size() << ")},\n";
    }
    if (entries.empty())
        os << "    {\"\", \"\", 0, {}},\n";
    os << "};\n}  // namespace\n\nstd::span<const UiFile> ui_files() {\n    return {table, "
       << entries.size() << "};\n}\n\n}  // namespace velmora::desktop\n";

    if (!write_if_changed(out, os.str())) {
        std::cerr << "embed_ui: could not write " << out.string() << "\n";
        return 1;
    }
    return 0;
}
