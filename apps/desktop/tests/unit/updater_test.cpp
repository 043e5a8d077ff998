/*
 * Tests the path of an update from the release description to the replaced program file. Signature
 * and version rules are tried alone first, then an Updater runs against a loopback server whose
 * handlers answer from the fixture's members. A test sets those members, usually through offer(),
 * calls check(), and reads the outcome from the answer, the held update, the download count and
 * the emitted events. The last test leaves the server out and gives install_update a file and
 * signature directly.
 */
#include "update/updater.hpp"

#include <gmock/gmock.h>
#include <sodium.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/fake_engine.hpp"
#include "support/fake_store_server.hpp"
#include "support/test_signer.hpp"
#include "update/minisign.hpp"
#include "velmora/core/json/strict_json.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace velmora::desktop {
namespace {

using testing::TestSigner;

// The second argument of sign() picks the signature form, and both must verify with the same key.
// The refusals change one thing at a time: the data, the trusted comment, the key, and last the
// signature text as a whole.
TEST(Minisign, VerifiesBothFormsAndRefusesEveryChange) {
    TestSigner signer;
    auto key = read_minisign_key(signer.public_key());
    ASSERT_TRUE(key) << key.error();
    std::string data = "new program";
    EXPECT_TRUE(verify_minisign(*key, signer.sign(data), data));
    EXPECT_TRUE(verify_minisign(*key, signer.sign(data, false), data));
    EXPECT_FALSE(verify_minisign(*key, signer.sign(data), "new program!"));
    std::string sig = signer.sign(data);
    std::string forged = sig;
    // Only the trusted comment changes here, so a check that covered the data alone would still
    // pass. The signer's default comment must contain "timestamp:1", or replace() throws because
    // find() returned npos.
    forged.replace(forged.find("timestamp:1"), 11, "timestamp:2");
    EXPECT_FALSE(verify_minisign(*key, forged, data));
    TestSigner other;
    auto other_key = read_minisign_key(other.public_key());
    EXPECT_FALSE(verify_minisign(*other_key, sig, data));
    EXPECT_FALSE(verify_minisign(*key, "garbage", data));
}

// Files signed by Debian's minisign itself (fixtures/minisign/README.md says how they were made).
TEST(Minisign, VerifiesWhatMinisignSignedAndRefusesATamperedFile) {
    const std::filesystem::path dir = VELMORA_MINISIGN_FIXTURES;
    const std::string program = velmora::testing::file_text(dir / "velmora");
    const std::string tampered = velmora::testing::file_text(dir / "velmora.tampered");
    ASSERT_FALSE(program.empty());
    // Empty data would be refused as well, which would say nothing about a tampered program.
    ASSERT_FALSE(tampered.empty());
    auto key = read_minisign_key(velmora::testing::file_text(dir / "minisign.pub"));
    ASSERT_TRUE(key) << key.error();
    const std::string trusted = "timestamp:1767000000\tfile:velmora\tversion:0.1.13";
    for (const char* name : {"velmora.minisig", "velmora.legacy.minisig"}) {
        SCOPED_TRACE(name);
        const std::string signature = velmora::testing::file_text(dir / name);
        // On success the value is the trusted comment itself, and signed_version then reads the
        // version from it. A version taken this way is covered by the signature.
        auto vouched = verify_minisign(*key, signature, program);
        ASSERT_TRUE(vouched) << vouched.error();
        EXPECT_EQ(*vouched, trusted);
        EXPECT_EQ(signed_version(*vouched), "0.1.13");
        EXPECT_FALSE(verify_minisign(*key, signature, tampered));
        // The trusted comment is signed too.
        std::string forged = signature;
        forged.replace(forged.find("version:0.1.13"), 14, "version:0.1.14");
        EXPECT_FALSE(verify_minisign(*key, forged, program));
    }
    // Another key refuses the file.
    TestSigner other;
    auto other_key = read_minisign_key(other.public_key());
    ASSERT_TRUE(other_key);
    EXPECT_FALSE(
        verify_minisign(*other_key, velmora::testing::file_text(dir / "velmora.minisig"), program));
}

TEST(UpdateRules, VersionsEndpointAndId) {
    EXPECT_TRUE(is_newer_version("0.1.13", "0.1.12"));
    EXPECT_TRUE(is_newer_version("0.2", "0.1.12"));
    EXPECT_TRUE(is_newer_version("0.1.12.1", "0.1.12"));
    EXPECT_FALSE(is_newer_version("0.1.12", "0.1.12"));
    EXPECT_FALSE(is_newer_version("0.1.12.0", "0.1.12"));
    EXPECT_FALSE(is_newer_version("0.1.9", "0.1.12"));
    EXPECT_FALSE(is_newer_version("1.0.0-beta", "0.1.12"));
    EXPECT_FALSE(is_newer_version("", "0.1.12"));
    EXPECT_EQ(update_endpoint("https://s.example", "linux-x86_64", "0.1.12", "abc"),
              "https://s.example/v1/update?target=linux-x86_64&version=0.1.12&id=abc");
    // The id is stored as a JSON string. Blanks around it are accepted, but the bare text AbC
    // without quotes counts as no id.
    EXPECT_EQ(stored_update_id(std::string(" \"AbC-_\" ")), "AbC-_");
    EXPECT_EQ(stored_update_id(std::string("AbC")), std::nullopt);
    EXPECT_EQ(stored_update_id(std::nullopt), std::nullopt);
    std::string id = new_update_id();
    // The alphabet holds only characters that need no escaping in a URL, so the id can go into the
    // query as it is.
    EXPECT_EQ(id.size(), 16u);
    EXPECT_EQ(
        id.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
        std::string::npos);
    // This is the one combination here that allows a quiet install; each line below changes a
    // single argument. An unknown fourth value (nullopt) refuses just as true does.
    EXPECT_TRUE(may_install_quietly(true, false, true, false));
    EXPECT_FALSE(may_install_quietly(true, true, true, false));
    EXPECT_FALSE(may_install_quietly(true, false, true, true));
    EXPECT_FALSE(may_install_quietly(true, false, true, std::nullopt));
    EXPECT_FALSE(may_install_quietly(false, false, true, false));
    EXPECT_FALSE(may_install_quietly(true, false, false, false));
}

// A release endpoint on a loopback fake that answers `version` with a file signed by `signer`.
class UpdaterTest : public ::testing::Test {
  protected:
    // The handlers read the members at each request, so a test can change the answer between two
    // checks without registering anything again. A raw answer wins over everything else, then an
    // empty release version means no update, and otherwise the three release fields are sent.
    void SetUp() override {
        server.on("/v1/update", [this](const httplib::Request& req, httplib::Response& res) {
            queries.push_back(req.target);
            if (!raw_answer.empty()) {
                res.set_content(raw_answer, "application/json");
                return;
            }
            if (release_version.empty()) {
                // Status 204 is the service's way to say that there is no update; check() then
                // succeeds with an empty value.
                res.status = 204;
                return;
            }
            nlohmann::json body = {
                {"version", release_version}, {"url", file_url}, {"signature", signature}};
            res.set_content(body.dump(), "application/json");
        });
        server.on("/files/velmora", [this](const httplib::Request&, httplib::Response& res) {
            ++downloads;
            res.set_content(file, "application/octet-stream");
        });
        engine.base = "https://localhost";
    }
    // Each call gives an updater that holds no update yet. It runs as 0.1.12 and accepts the
    // fixture signer's key, so an offer must be above that version to be fetched.
    Updater make() {
        UpdaterOptions options{signer.public_key(), "0.1.12", "linux-x86_64",
                               server.http_options()};
        return Updater(options);
    }
    // Offers `version`, its file signed with a trusted comment that names `signed_as` (by
    // default the offered version; empty: no version at all).
    void offer(std::string version, bool good_signature = true,
               std::optional<std::string> signed_as = std::nullopt) {
        release_version = std::move(version);
        // No value and an empty string differ: the first falls back to the offered version, the
        // second leaves the version field out of the trusted comment.
        const std::string named = signed_as.value_or(release_version);
        // A bad signature is well formed and made with the right key, but over other bytes than
        // the server sends. The file is signed at this moment, so a test that changes it must do
        // so before the offer.
        signature = signer.sign(
            good_signature ? file : file + "tampered", true,
            "timestamp:1\tfile:velmora" + (named.empty() ? std::string() : "\tversion:" + named));
    }

    stores::testing::FakeStoreServer server;
    velmora::testing::TempDir dir;
    // Built from the folder's path, so the folder has to be declared first; it then also outlives
    // the engine.
    testing::FakeEngine engine{dir.path()};
    TestSigner signer;
    std::string file = "#!/bin/sh\necho new velmora\n";
    std::string file_url = "https://localhost/files/velmora";
    std::string release_version;
    std::string signature;
    std::string raw_answer;  // answered as it is in place of the release description
    std::vector<std::string> queries;
    int downloads = 0;
    std::vector<nlohmann::json> events;
    std::function<void(const nlohmann::json&)> emit = [this](const nlohmann::json& e) {
        events.push_back(e);
    };
};

TEST_F(UpdaterTest, NewerVersionIsDownloadedOnceAndAnnounced) {
    Updater updater = make();
    offer("0.1.13");
    auto first = updater.check(&engine, emit);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(*first, "0.1.13");
    EXPECT_EQ(updater.ready_version(), "0.1.13");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (nlohmann::json{{"type", "update"}, {"version", "0.1.13"}}));
    // The same version again: no second download, no second event.
    EXPECT_EQ(*updater.check(&engine, emit), "0.1.13");
    EXPECT_EQ(downloads, 1);
    EXPECT_EQ(events.size(), 1u);
    // The request names the target, the running version and the stored installation id.
    auto id = stored_update_id(engine.read_setting("update_id"));
    ASSERT_TRUE(id);
    EXPECT_EQ(queries[0], "/v1/update?target=linux-x86_64&version=0.1.12&id=" + *id);
    // Equal requests show that the id made by the first check was stored and used again by the
    // second.
    EXPECT_EQ(queries[1], queries[0]);
    // Taking the update hands over its bytes and leaves the updater empty, so no version is ready
    // afterwards.
    auto held = updater.take();
    ASSERT_TRUE(held);
    EXPECT_EQ(held->bytes, file);
    EXPECT_FALSE(updater.ready_version());
}

TEST_F(UpdaterTest, SameOrOlderVersionOrNoUpdateDownloadsNothing) {
    Updater updater = make();
    // The empty version leads to the 204 answer; the other two are described in full and turned
    // down by comparison with 0.1.12.
    for (const char* version : {"0.1.12", "0.1.11", ""}) {
        offer(version);
        auto answer = updater.check(&engine, emit);
        ASSERT_TRUE(answer) << answer.error();
        // The outer value says that the check worked, the inner one whether there is an update.
        // Finding none is not an error.
        EXPECT_FALSE(answer->has_value()) << version;
    }
    EXPECT_EQ(downloads, 0);
    EXPECT_TRUE(events.empty());
}

TEST_F(UpdaterTest, TheSignedVersionDecides) {
    struct Case {
        const char* offered;
        const char* signed_as;  // "" : the trusted comment names no version
    };
    // A correctly signed file whose signed version is not the newer one offered is refused.
    const Case refused[] = {
        {"9.9.9", "0.1.11"},  // an old build labelled newer
        {"9.9.9", "0.1.12"},  // the running version again
        {"0.1.13", "0.1.14"},
        {"0.1.13", ""},
    };
    for (const auto& c : refused) {
        // A fresh updater for each case keeps one case's state out of the next.
        Updater updater = make();
        offer(c.offered, true, c.signed_as);
        auto answer = updater.check(&engine, emit);
        ASSERT_FALSE(answer) << c.offered << " signed as " << c.signed_as;
        // The signature itself verifies in these cases, so the text makes sure that the refusal
        // came from the version comparison.
        EXPECT_THAT(answer.error(), ::testing::HasSubstr("signed version")) << c.signed_as;
        EXPECT_FALSE(updater.ready_version()) << c.signed_as;
    }
    EXPECT_TRUE(events.empty());
    // Minisign's own trusted comment separates its fields with tabs; blanks are read the same.
    EXPECT_EQ(signed_version("timestamp:1700000000\tfile:velmora\tversion:0.1.13"), "0.1.13");
    EXPECT_EQ(signed_version("version:0.1.13 file:velmora"), "0.1.13");
    EXPECT_EQ(signed_version("timestamp:1 file:velmora"), std::nullopt);
    // The field name must match from its start, so "myversion:" does not count, and a "version:"
    // with nothing after it names no version.
    EXPECT_EQ(signed_version("myversion:0.1.13 version:"), std::nullopt);
}

// The release description is read as every outside text is: nested past the limit, not UTF-8,
// with a NUL or over its size, it is refused and nothing is fetched.
TEST_F(UpdaterTest, AReleaseDescriptionThatDoesNotReadIsRefusedAndNothingIsFetched) {
    offer("0.1.13");
    const std::string fields = nlohmann::json{
        {"version", release_version},
        {"url", file_url},
        {"signature", signature}}.dump();
    // The description's own fields, then `member` as its "notes".
    const auto with_notes = [&](const std::string& member) {
        // Drops the closing brace and adds the member before a new one: {"a":1} with [] becomes
        // {"a":1,"notes":[]}. The text is joined by hand so that members which are not valid JSON
        // can be put in.
        return fields.substr(0, fields.size() - 1) + R"(,"notes":)" + member + "}";
    };
    const auto nested = [](std::size_t depth) {
        return std::string(depth, '[') + std::string(depth, ']');
    };
    struct Case {
        const char* name;
        std::string answer;
        const char* error;  // a part of the error; empty: the update is fetched
    };
    // The object around "notes" is a level of its own. With a limit of 4, three nested arrays
    // would just fit and four would be one too many. The string with a NUL needs its explicit
    // length of 5, as it would otherwise end at the NUL.
    const Case cases[] = {
        {"at the nesting limit", with_notes(nested(core::kMaxJsonDepth - 1)), ""},
        {"one level past it", with_notes(nested(core::kMaxJsonDepth)),
         "not JSON: recursion limit exceeded at line 1 column"},
        {"100,000 levels in a member", with_notes(nested(100'000)),
         "not JSON: recursion limit exceeded at line 1 column"},
        {"100,000 levels as a whole", nested(100'000), "not JSON: recursion limit exceeded"},
        {"not UTF-8 in a string", with_notes("\"caf\xe9\""), "not JSON: "},
        {"a NUL inside a string", with_notes(std::string("\"a\0b\"", 5)), "not JSON: "},
        {"a NUL after the object", fields + std::string(1, '\0'), "not JSON: "},
        {"not an object", "[" + fields + "]", "is not a JSON object"},
        {"over its 1 MiB", with_notes("\"" + std::string(1024 * 1024, 'n') + "\""), "too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Updater updater = make();
        raw_answer = c.answer;
        // The fixture's counter runs on through all cases, so each one compares with the count at
        // its own start.
        const int downloads_before = downloads;
        auto answer = updater.check(&engine, emit);
        // An empty text would be found in every error, so it serves here as the mark of the case
        // that must succeed.
        if (std::string_view(c.error).empty()) {
            ASSERT_TRUE(answer) << answer.error();
            EXPECT_EQ(*answer, "0.1.13");
            EXPECT_EQ(downloads, downloads_before + 1);
            continue;
        }
        ASSERT_FALSE(answer);
        EXPECT_THAT(answer.error(), ::testing::HasSubstr(c.error));
        EXPECT_FALSE(updater.ready_version());
        EXPECT_EQ(downloads, downloads_before);
    }
    EXPECT_EQ(events.size(), 1u);  // the description at the limit alone
}

TEST_F(UpdaterTest, BadSignatureKeepsWhatWasHeld) {
    Updater updater = make();
    offer("0.1.13");
    ASSERT_TRUE(updater.check(&engine, emit));
    // The trusted comment names 0.1.14 correctly, so only the signature over the file can fail.
    // The update held from the first check must survive that.
    offer("0.1.14", false);
    auto answer = updater.check(&engine, emit);
    ASSERT_FALSE(answer);
    EXPECT_THAT(answer.error(), ::testing::HasSubstr("signature"));
    EXPECT_EQ(updater.ready_version(), "0.1.13");
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(UpdaterTest, PlainHttpIsRefusedForTheServiceAndTheFile) {
    Updater updater = make();
    offer("0.1.13");
    engine.base = "http://localhost";
    EXPECT_FALSE(updater.check(&engine, emit));
    engine.base = "https://localhost";
    // The service is back on https, so this second refusal can only come from the file's address.
    // The handler reads it when the request arrives, and the zero download count shows that it was
    // refused before any fetch.
    file_url = "http://localhost/files/velmora";
    offer("0.1.13");
    auto answer = updater.check(&engine, emit);
    EXPECT_FALSE(answer);
    EXPECT_EQ(downloads, 0);
    EXPECT_FALSE(updater.ready_version());
}

TEST_F(UpdaterTest, UnreadableStoredIdIsReplacedAndNoEngineFails) {
    Updater updater = make();
    // This is not a JSON string, so it reads as no id. The check makes a new one and stores it,
    // and with no release on offer it still succeeds.
    engine.settings_table["update_id"] = "plain-text";
    ASSERT_TRUE(updater.check(&engine, emit));
    auto id = stored_update_id(engine.read_setting("update_id"));
    ASSERT_TRUE(id);
    EXPECT_EQ(id->size(), 16u);
    // Without an engine there are neither settings nor a service address, so check() returns an
    // error instead of an answer.
    auto broken = updater.check(nullptr, emit);
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error(), "DATA_DAMAGED: The data file could not be opened.");
}

TEST_F(UpdaterTest, InstallReplacesTheFileOnlyWhenTheSignatureHolds) {
    auto exe = dir / "velmora";
    std::ofstream(exe) << "old";
    // Mode 0700 differs from the 0755 expected at the end, so that mode cannot simply have been
    // left over from the old file.
    std::filesystem::permissions(exe, std::filesystem::perms::owner_all);
    auto key = read_minisign_key(signer.public_key());
    // The signature is genuine but belongs to other content. install_update must therefore check
    // the bytes itself and leave the old program untouched when they do not match.
    ReadyUpdate bad{"0.1.13", signer.sign("something else"), file};
    EXPECT_FALSE(install_update(bad, *key, exe));
    std::ostringstream old;
    old << std::ifstream(exe).rdbuf();
    EXPECT_EQ(old.str(), "old");
    ReadyUpdate good{"0.1.13", signer.sign(file), file};
    ASSERT_TRUE(install_update(good, *key, exe));
    std::ostringstream now;
    now << std::ifstream(exe).rdbuf();
    EXPECT_EQ(now.str(), file);
    struct stat st {};
    ::stat(exe.c_str(), &st);
    // The mask drops the file type bits, leaving only the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    // The program is the only entry left, so the replacement leaves no temporary file or backup
    // beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    EXPECT_FALSE(user_writable_install("/usr/bin/velmora"));
}

}  // namespace
}  // namespace velmora::desktop
