/*
 * Runs the real Updater against an HTTPS server on loopback, with certificates and signing keys
 * made for the run. publish() signs a package and sets what the server offers; the updater then
 * fetches the description, compares versions and, for an install, downloads, verifies and hands
 * the bytes to an installer that just records them. Tests judge the outcome by the returned
 * result, the paths the server saw and the recorded packages. Keys and certificates are shared by
 * the suite, while server and installer are new for each test.
 */
#include "update/updater.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "lib/command_body.h"
#include "tools.h"
#include "update/commands.h"
#include "update/https_fetch.h"

using namespace update_testing;
using namespace update;

namespace {

// A certificate authority and a server certificate for 127.0.0.1, made per run.
struct TestCa {
    // `ca` is the file a client is told to rely on; `cert` and `key` are what the server presents.
    // The authority's own key is needed just for signing below.
    fs::path ca, cert, key;
    explicit TestCa(const fs::path& dir, const std::string& name) {
        ca = dir / (name + "-ca.pem");
        cert = dir / (name + "-server.pem");
        key = dir / (name + "-server.key");
        const fs::path ca_key = dir / (name + "-ca.key"), csr = dir / (name + ".csr"), ext = dir / (name + ".ext");
        // TLS clients look for an IP address in subjectAltName, so the common name in the request
        // would not be enough.
        write_file(ext, "subjectAltName=IP:127.0.0.1\n");
        // -nodes leaves the keys unencrypted, so openssl does not ask for a password and the
        // server can load its key.
        const std::string ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes ";
        // Three steps that depend on each other: a self-signed authority, then a server key with
        // its request, then the authority's signature on that request. The first failure skips the
        // rest.
        if (run("openssl req -x509 " + ec + "-keyout '" + ca_key.string() + "' -out '" + ca.string() +
                "' -days 2 -subj '/CN=Quillmere test CA " + name + "'") != 0 ||
            run("openssl req " + ec + "-keyout '" + key.string() + "' -out '" + csr.string() +
                "' -subj '/CN=127.0.0.1'") != 0 ||
            run("openssl x509 -req -in '" + csr.string() + "' -CA '" + ca.string() + "' -CAkey '" +
                ca_key.string() + "' -CAcreateserial -out '" + cert.string() + "' -days 2 -extfile '" +
                ext.string() + "'") != 0)
            throw std::runtime_error("openssl failed to make test certificates");
    }
};

// The release endpoint and package host, on an HTTPS loopback port.
struct ReleaseStub {
    httplib::SSLServer server;
    std::thread thread;
    int port = 0;
    // Guards `paths`, which server threads append to while a test may read. The fields a test sets
    // are written without the lock, so change them when no request is running.
    std::mutex mutex;
    std::vector<std::string> paths;
    // Applies to the description; the package path and /missing have answers of their own.
    int status = 200;
    std::string description;
    std::string package;

    explicit ReleaseStub(const TestCa& ca) : server(ca.cert.c_str(), ca.key.c_str()) {
        // The pattern matches every path, so a request the test did not expect is recorded too.
        // The lock is held for the whole answer, which makes the stub serve one request at a time.
        server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            paths.push_back(req.path);
            // Fails whatever `status` says, so a description can arrive properly while its package
            // download breaks.
            if (req.path == "/missing") {
                res.status = 500;
                return;
            }
            if (req.path == "/pkg/quillmere") {
                res.set_content(package, "application/octet-stream");
                return;
            }
            // Any status but 200 goes out without a body, as 204 requires.
            res.status = status;
            if (status == 200) res.set_content(description, "application/json");
        });
        // Binding before the thread starts means the port is known when the constructor returns.
        // The wait that follows keeps a short test from calling stop() before the server has begun
        // to listen.
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~ReleaseStub() {
        // Stopping makes the listen call return, so the join can finish; destroying a thread that
        // was not joined would end the program.
        server.stop();
        thread.join();
    }
    std::string base() const { return "https://127.0.0.1:" + std::to_string(port); }
    // Copies under the lock, so the caller can go through the list while requests still arrive.
    std::vector<std::string> seen() {
        std::lock_guard lock(mutex);
        return paths;
    }
};

// Reports success and writes nothing. An entry in `installed` therefore means that the updater
// accepted those bytes.
struct RecordingInstaller : PackageInstaller {
    std::vector<std::string> installed;
    std::optional<std::string> install(const std::string& package) override {
        installed.push_back(package);
        return std::nullopt;
    }
};

// Collects what register_commands puts in the table.
struct Table : host::CommandTable {
    std::map<std::string, host::BlockingBody> bodies;
    void add_blocking(std::string name, host::BlockingBody body) override { bodies[name] = std::move(body); }
    // Calls a command as the page would without arguments. A name that was not registered throws
    // from at() and fails the test.
    host::CommandResult call(const std::string& name) {
        const nlohmann::json args = nlohmann::json::object();
        return bodies.at(name)(host::ArgReader(name, args));
    }
};

class UpdaterTest : public ::testing::Test {
protected:
    // Made once for the suite, because each key and certificate starts outside programs. Pointers,
    // so that they are built in SetUpTestSuite and not at program start.
    static inline TempDir* dir = nullptr;
    static inline TestCa* ca = nullptr;
    static inline TestCa* foreign_ca = nullptr;
    static inline KeyPair* key = nullptr;
    static inline KeyPair* other_key = nullptr;

    static void SetUpTestSuite() {
        // Comes before any server thread or Updater exists.
        init_network();
        dir = new TempDir;
        ca = new TestCa(dir->path, "ours");
        foreign_ca = new TestCa(dir->path, "foreign");
        key = new KeyPair(dir->path, "release");
        other_key = new KeyPair(dir->path, "other");
    }
    static void TearDownTestSuite() {
        delete key;
        delete other_key;
        delete ca;
        delete foreign_ca;
        // Goes last, since the others hold paths inside this folder.
        delete dir;
    }

    // Built with each test's fixture, after SetUpTestSuite has set `ca`. Every test so gets a
    // fresh port and an empty list of paths.
    std::unique_ptr<ReleaseStub> stub = std::make_unique<ReleaseStub>(*ca);
    RecordingInstaller installer;

    // Settings of a 1.5.2 installation that asks the stub. Passing another authority's file makes
    // the stub's certificate unknown to the client.
    UpdaterSettings settings(const std::string& ca_file = "") {
        UpdaterSettings s;
        // The updater fills in the placeholders; here the path becomes
        // /releases/linux/x86_64/1.5.2.
        s.endpoints = {stub->base() + "/releases/{{target}}/{{arch}}/{{current_version}}"};
        s.pubkey = key->pubkey_b64;
        s.current_version = "1.5.2";
        s.ca_file = ca_file.empty() ? ca->ca.string() : ca_file;
        return s;
    }

    // Publishes `version` with a package signed by `signer` (the package bytes may be altered after signing),
    // its trusted comment the release comment of that version unless `comment` is given.
    void publish(const std::string& version, const KeyPair& signer, const std::string& package_url = "",
                 bool tamper = false, bool notes = false, const std::string& comment = "") {
        const std::string bytes = "new quillmere " + version;
        const fs::path file = dir->path / ("pkg-" + version);
        write_file(file, bytes);
        const std::string sig =
            signer.sign(file, false, comment.empty() ? release_comment(version, "linux-x86_64") : comment);
        // The extra byte is added after signing, so the signature is genuine but belongs to other
        // content.
        stub->package = tamper ? bytes + "!" : bytes;
        // The package address and its signature sit under the platform's name. The signature is
        // the plain text of the signature file, not encoded again.
        nlohmann::json d = {{"version", version},
                            {"platforms",
                             {{"linux-x86_64",
                               {{"url", package_url.empty() ? stub->base() + "/pkg/quillmere" : package_url},
                                {"signature", sig}}}}}};
        if (notes) d["notes"] = "Faster billing";
        stub->description = d.dump();
    }
};

TEST_F(UpdaterTest, ChecksTheEndpointForThisPlatformAndVersion) {
    publish("1.6.0", *key);
    Updater updater(settings(), installer);
    Table table;
    register_commands(table, std::make_shared<Updater>(settings(), installer));
    auto result = table.call("app_update_check");
    ASSERT_TRUE(result.ok) << result.error;
    // The JSON library sorts object keys, so the whole text can be compared. Missing notes appear
    // as null and not as an absent key.
    EXPECT_EQ(result.value.dump(), R"({"current":"1.5.2","notes":null,"version":"1.6.0"})");
    ASSERT_FALSE(stub->seen().empty());
    EXPECT_EQ(stub->seen()[0], "/releases/linux/x86_64/1.5.2");

    // Same version, now with notes. The command asks the server again, so the new description
    // shows at once.
    publish("1.6.0", *key, "", false, true);
    EXPECT_EQ(table.call("app_update_check").value["notes"], "Faster billing");
}

TEST_F(UpdaterTest, NothingNewerMeansNullFromBothCommandsAndNoDownload) {
    Table table;
    register_commands(table, std::make_shared<Updater>(settings(), installer));
    // The same version, an older one, and a pre-release of the running one, which sorts below
    // 1.5.2 and so is not an update.
    for (const char* version : {"1.5.2", "1.5.1", "1.5.2-rc.1"}) {
        publish(version, *key);
        EXPECT_TRUE(table.call("app_update_check").value.is_null()) << version;
        auto install = table.call("app_update_install");
        EXPECT_TRUE(install.ok && install.value.is_null()) << version;
    }
    // With 204 the server itself says that there is nothing, and the result is the same null.
    stub->status = 204;
    EXPECT_TRUE(table.call("app_update_check").value.is_null());
    // The install calls above must have stopped after the version comparison, before any package
    // was requested.
    for (const auto& p : stub->seen()) EXPECT_NE(p, "/pkg/quillmere");
    EXPECT_TRUE(installer.installed.empty());

    // A description with no entry for this platform offers nothing either.
    stub->status = 200;
    stub->description = R"({"version":"9.0.0","platforms":{"windows-x86_64":{"url":"https://x","signature":"s"}}})";
    EXPECT_TRUE(table.call("app_update_check").value.is_null());
}

TEST_F(UpdaterTest, FailuresAreErrorTextsAndTheNextCallStillWorks) {
    Updater updater(settings(), installer);
    struct Case {
        const char* name;
        int status;
        const char* body;
        const char* expect;
    };
    // Each row expects a fragment of the message, which leaves the rest of the wording free to
    // change. The last row leaves the status at 200; the final check relies on that, because
    // publish() does not reset it.
    const Case cases[] = {
        {"not found", 404, "", "status 404"},
        {"server error", 500, "", "status 500"},
        {"invalid json", 200, "{not json", "not a JSON object"},
        {"bad version", 200, R"({"version":"one","platforms":{}})", "invalid version"},
    };
    // One updater goes through every failure and is asked again at the end, so an error that stuck
    // to it would show.
    for (const auto& c : cases) {
        stub->status = c.status;
        stub->description = c.body;
        auto out = updater.check();
        ASSERT_TRUE(out.error) << c.name;
        EXPECT_NE(out.error->find(c.expect), std::string::npos) << c.name << ": " << *out.error;
    }
    // An unknown certificate authority and a refused connection.
    publish("1.6.0", *key);
    // The stub's certificate was signed by the other authority, so the connection fails although
    // the offer is valid.
    auto foreign = Updater(settings(foreign_ca->ca.string()), installer).check();
    EXPECT_TRUE(foreign.error);
    auto s = settings();
    // Nothing is expected to listen on port 1, so the connection is refused.
    s.endpoints = {"https://127.0.0.1:1/{{target}}"};
    auto refused = Updater(s, installer).check();
    ASSERT_TRUE(refused.error);
    EXPECT_NE(refused.error->find("failed"), std::string::npos);
    // Plain http is never asked.
    s.endpoints = {"http://127.0.0.1:1/{{target}}"};
    // Same port as before, but the text now names the scheme. A connection attempt would have
    // given the earlier error, so the address was turned down first.
    auto plain = Updater(s, installer).check();
    ASSERT_TRUE(plain.error);
    EXPECT_NE(plain.error->find("only https"), std::string::npos);
    // Still answering.
    EXPECT_TRUE(updater.check().release.has_value());
}

// An empty list counts as updates being switched off: neither a release nor an error, and the
// install reports no_update.
TEST_F(UpdaterTest, NoEndpointMeansNoUpdateWithoutAnyRequest) {
    auto s = settings();
    s.endpoints.clear();
    Updater updater(s, installer);
    EXPECT_FALSE(updater.check().release);
    EXPECT_FALSE(updater.check().error);
    EXPECT_EQ(updater.install().status, InstallStatus::no_update);
    EXPECT_TRUE(stub->seen().empty());
}

TEST_F(UpdaterTest, InstallHandsOverOnlyVerifiedBytes) {
    publish("1.6.0", *key);
    Updater updater(settings(), installer);
    auto ok = updater.install();
    EXPECT_EQ(ok.status, InstallStatus::installed) << ok.error;
    ASSERT_EQ(installer.installed.size(), 1u);
    EXPECT_EQ(installer.installed[0], "new quillmere 1.6.0");

    // Cleared after the one success, so the emptiness check at the end covers the four failures
    // that follow.
    installer.installed.clear();
    publish("1.6.0", *key, "", true);
    auto tampered = updater.install();
    EXPECT_EQ(tampered.status, InstallStatus::failed);
    EXPECT_NE(tampered.error.find("update refused"), std::string::npos) << tampered.error;

    // The signature is valid for its own key, but the settings carry another public key.
    publish("1.6.0", *other_key);
    auto foreign = updater.install();
    EXPECT_EQ(foreign.status, InstallStatus::failed);
    EXPECT_NE(foreign.error.find("key id"), std::string::npos) << foreign.error;

    // The description comes over https here; the address it gives for the package is held to the
    // same rule.
    publish("1.6.0", *key, "http://127.0.0.1:1/pkg/quillmere");
    auto plain = updater.install();
    EXPECT_EQ(plain.status, InstallStatus::failed);
    EXPECT_NE(plain.error.find("only https"), std::string::npos) << plain.error;

    // A failed download must end the install, not pass an empty or partial package on.
    publish("1.6.0", *key, stub->base() + "/missing");
    stub->status = 200;
    auto broken = updater.install();
    EXPECT_EQ(broken.status, InstallStatus::failed);
    EXPECT_TRUE(installer.installed.empty());
}

// The signature is genuine in every row, and only its trusted comment is wrong. It must equal the
// release comment for the offered version and platform exactly: a trailing space, a capital letter
// or an extra zero is enough to refuse.
TEST_F(UpdaterTest, ASignatureInstallsOnlyTheVersionAndPlatformItNames) {
    Updater updater(settings(), installer);
    struct Case {
        const char* offered;
        const char* comment;
    };
    const Case refused[] = {
        {"9.9.9", "quillmere 1.4.0 linux-x86_64"},  // an older signed build offered as new
        {"1.6.0", "quillmere 1.6.0 windows-x86_64"},
        {"1.6.0", "quillmere 1.6.0"},
        {"1.6.0", "quillmere 1.6.0 linux-x86_64 "},
        {"1.6.0", "Quillmere 1.6.0 linux-x86_64"},
        {"1.6.0", "quillmere 1.6.00 linux-x86_64"},
        {"1.6.0", "release"},
    };
    for (const auto& c : refused) {
        publish(c.offered, *key, "", false, false, c.comment);
        auto out = updater.install();
        EXPECT_EQ(out.status, InstallStatus::failed) << c.comment;
        // The whole text is compared. The first row gives "the signature is for quillmere 1.4.0
        // linux-x86_64, not 9.9.9 linux-x86_64".
        EXPECT_EQ(out.error, std::string("update refused: the signature is for ") + c.comment + ", not " + c.offered +
                                 " linux-x86_64");
    }
    EXPECT_TRUE(installer.installed.empty());

    // The same path with the matching comment installs, so the refusals above came from the
    // comment alone.
    publish("1.6.0", *key, "", false, false, "quillmere 1.6.0 linux-x86_64");
    EXPECT_EQ(updater.install().status, InstallStatus::installed);
    EXPECT_EQ(release_comment("2.0.0-rc.1", "windows-x86_64"), "quillmere 2.0.0-rc.1 windows-x86_64");
}

TEST_F(UpdaterTest, TwoChecksAtOnceBothAnswer) {
    publish("1.6.0", *key);
    auto updater = std::make_shared<Updater>(settings(), installer);
    // The async policy gives each check its own thread. Without it the library may put the work
    // off until get(), and the two would run one after the other on the shared updater.
    auto a = std::async(std::launch::async, [&] { return updater->check(); });
    auto b = std::async(std::launch::async, [&] { return updater->check(); });
    EXPECT_TRUE(a.get().release);
    EXPECT_TRUE(b.get().release);
}

}  // namespace
