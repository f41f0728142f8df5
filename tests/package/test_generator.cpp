// The generator on broken and unusual inputs: a configuration that does not parse or
// resolve stops the build with one line naming the bad value.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>

#include "generators.h"
#include "package/asset_hash.h"
#include "test_util.h"

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// Runs the generator program as a child process and judges it by its exit status, its message and
// the C++ text it writes. The configuration tests work on a ConfigCopy: change the copied JSON,
// call generate(), then look at the returned GenRun and at output(). The asset tests run the
// program on a small folder, or call the package_gen functions directly in this process. Sources
// in config/ are not modified, because edits go to a temp folder that is removed when the copy
// goes out of scope.
struct GenRun {
    // Stays -1 when the program could not be started or did not exit normally, so it cannot be
    // mistaken for the exit codes 0 and 1 that the tests expect.
    int status = -1;
    std::string output;
};

// The command goes through a shell, so callers put single quotes around paths and values in args.
// Error output is merged into the same pipe, which lets the tests search the messages in
// GenRun::output.
GenRun run(const std::string& args) {
    const std::string cmd = std::string("'") + QV_PACKAGE_GEN + "' " + args + " 2>&1";
    GenRun r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    // Reads until end of file before pclose(), so a child with much output is not left waiting on
    // a full pipe. The bytes are appended by count, not as a C string, so a NUL would not cut the
    // text short.
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) r.output.append(buf, n);
    const int raw = pclose(p);
    // pclose() returns a wait status, not an exit code: the code has to be taken out with
    // WEXITSTATUS, and that is meaningful only after a normal exit.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

// A scratch copy of config/ in a temp folder, removed at the end.
class ConfigCopy {
public:
    // The process id keeps parallel test processes apart and the counter keeps copies within one
    // process apart, giving names such as qv-config-4242-0 and qv-config-4242-1. A folder left by
    // an earlier process with the same id is removed first, so old files cannot mix with the fresh
    // copy.
    ConfigCopy()
        : dir_(fs::temp_directory_path() /
               ("qv-config-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++))) {
        fs::remove_all(dir_);
        fs::copy(fs::path(QV_SOURCE_DIR) / "config", dir_, fs::copy_options::recursive);
    }
    ~ConfigCopy() { fs::remove_all(dir_); }

    const fs::path& dir() const { return dir_; }

    // Parses a file, lets the callback change it in place and writes it back. Json is
    // ordered_json, so keys keep the order they had in the file; the case about updater key order
    // depends on that. The file must hold valid JSON, or parse() throws.
    void edit(const std::string& file, const std::function<void(Json&)>& change) {
        Json j = Json::parse(package_test::read_bytes(dir_ / file));
        change(j);
        write(file, j.dump(2));
    }
    // Replaces the whole file with the given text without parsing it, which is how the tests plant
    // invalid JSON. The temporary stream closes at the end of the statement, so the text is on
    // disk before the generator starts.
    void write(const std::string& file, const std::string& text) {
        std::ofstream(dir_ / file, std::ios::binary | std::ios::trunc) << text;
    }
    // The source root stays the real tree, because the copy holds just the contents of config/ and
    // no icons. The result goes to out.cpp inside the copy, and a later call uses the same path.
    GenRun generate(const std::string& extra = "", const std::string& origin = QV_EXPECTED_EMBEDDED_ORIGIN) const {
        return run("config --config-dir '" + dir_.string() + "' --source-root '" + QV_SOURCE_DIR +
                   "' --embedded-origin '" + origin + "' --out '" + (dir_ / "out.cpp").string() + "' " + extra);
    }
    // Call this after a generate() that returned 0. A missing out.cpp reads as an empty string
    // rather than raising an error.
    std::string output() const { return package_test::read_bytes(dir_ / "out.cpp"); }

private:
    static inline int counter_ = 0;
    fs::path dir_;
};

TEST(ConfigGenerator, TheProjectConfigurationGenerates) {
    ConfigCopy c;
    const GenRun r = c.generate();
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(c.output().find("\"Quillmere - by Orvisk\""), std::string::npos);
    EXPECT_NE(c.output().find("c.build.dev_build = false;"), std::string::npos);
    ASSERT_EQ(c.generate("--dev-build").status, 0);
    EXPECT_NE(c.output().find("c.build.dev_build = true;"), std::string::npos);
}

TEST(ConfigGenerator, TestBuildsMayPointTheUpdaterAtThisMachineOnly) {
    ConfigCopy c;
    const std::string loopback = "http://127.0.0.1:41234/downloads/test/{{target}}/{{arch}}/{{current_version}}";
    GenRun r = c.generate("--endpoint '" + loopback + "'");
    ASSERT_EQ(r.status, 0) << r.output;
    // The list is expected with a comma after its last element too, so this search depends on the
    // exact spelling of the generated line.
    EXPECT_NE(c.output().find("c.updater.endpoints = {\"" + loopback + "\", };"), std::string::npos);
    // Path and placeholders are the same as in the accepted address; host and port are what
    // differ.
    const std::string remote = "http://updates.example:80/downloads/test/{{target}}/{{arch}}/{{current_version}}";
    r = c.generate("--endpoint '" + remote + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("'" + remote + "'"), std::string::npos) << r.output;
}

TEST(ConfigGenerator, BrokenConfigurationsStopTheBuildNamingTheBadValue) {
    struct Case {
        std::string name, file;
        std::function<void(Json&)> change;
        // Text values are expected with their quotes: '1.5' in quotes does not match inside
        // '1.5.2'. The version given as a number is expected bare, as 152.
        std::string expected;  // must appear in the message
    };
    // Returns a callback that sets one value by JSON pointer. It captures by copy, because ptr and
    // v are gone by the time the callback runs. A pointer such as /updater/endpoints/0 also works
    // on an empty array, where the non-const access creates the element.
    auto set_app = [](const std::string& ptr, Json v) { return [=](Json& j) { j[Json::json_pointer(ptr)] = v; }; };
    auto add_permission = [](const std::string& id) { return [=](Json& j) { j["permissions"].push_back(id); }; };
    // A policy that the cases extend. Adding a second default-src, for example, makes that
    // directive appear twice, and the message must name it.
    const std::string csp = "default-src 'self'; connect-src 'self' https: http:";
    // Each row makes one change to an otherwise unchanged configuration, so the failure can be put
    // down to that change. For example, min_width 2000 exceeds the configured width of 1366, and
    // port 99999 is above the highest TCP port, 65535.
    const std::vector<Case> cases{
        {"short version", "app.json", set_app("/version", "1.5"), "'1.5'"},
        {"empty pre-release", "app.json", set_app("/version", "1.5.2-"), "'1.5.2-'"},
        {"pre-release", "app.json", set_app("/version", "1.5.2-beta"), "'1.5.2-beta'"},
        {"leading zero", "app.json", set_app("/version", "01.5.2"), "'01.5.2'"},
        {"version not text", "app.json", set_app("/version", 152), "152"},
        {"dev url scheme", "app.json", set_app("/build/dev_url", "htp:/localhost:5173"), "'htp:/localhost:5173'"},
        {"dev url port", "app.json", set_app("/build/dev_url", "http://localhost:99999/app/"),
         "'http://localhost:99999/app/'"},
        {"dev url remote", "app.json", set_app("/build/dev_url", "http://example.com:5173/app/"),
         "'http://example.com:5173/app/'"},
        {"dev url no port", "app.json", set_app("/build/dev_url", "http://localhost/app/"), "'http://localhost/app/'"},
        {"identifier", "app.json", set_app("/identifier", "Quillmere"), "'Quillmere'"},
        {"no windows", "app.json", set_app("/windows", Json::array()), "windows"},
        {"minimum above size", "app.json", set_app("/windows/0/min_width", 2000), "min_width"},
        {"window icon", "app.json", set_app("/build/window_icon", "icons/none.png"), "'icons/none.png'"},
        {"missing icon", "app.json", [](Json& j) { j["build"]["icons"].push_back("icons/missing.png"); },
         "'icons/missing.png'"},
        {"script-src configured", "app.json", set_app("/security/csp", csp + "; script-src 'self' 'unsafe-inline'"),
         "'script-src'"},
        {"csp spacing", "app.json", set_app("/security/csp", "default-src  'self'"), "'default-src  'self''"},
        {"csp duplicate", "app.json", set_app("/security/csp", csp + "; default-src 'none'"), "'default-src'"},
        {"pubkey not base64", "app.json", set_app("/updater/pubkey", "abc!"), "'abc!'"},
        {"pubkey not a key file", "app.json", set_app("/updater/pubkey", "aGVsbG8gd29ybGQ="), "'aGVsbG8gd29ybGQ='"},
        {"endpoint over http", "app.json",
         set_app("/updater/endpoints/0", "http://updates.example/downloads/x/{{target}}/{{arch}}/{{current_version}}"),
         "'http://updates.example/downloads/x/{{target}}/{{arch}}/{{current_version}}'"},
        {"endpoint suffix", "app.json",
         set_app("/updater/endpoints/0", "https://updates.example/downloads/x/{{target}}"),
         "'https://updates.example/downloads/x/{{target}}'"},
        {"updater order", "app.json",
         [](Json& j) {
             // Rebuilds the object with the same values but pubkey ahead of endpoints. Insertion
             // order is kept, so key order is what the generator has to object to.
             Json u = Json::object();
             u["pubkey"] = j["updater"]["pubkey"];
             u["endpoints"] = j["updater"]["endpoints"];
             u["windows"] = j["updater"]["windows"];
             j["updater"] = u;
         },
         "endpoints, pubkey, windows"},
        {"install mode", "app.json", set_app("/updater/windows/installMode", "loud"), "'loud'"},
        {"unknown permission", "permissions/grant.json", add_permission("allow-app-exot"), "'allow-app-exot'"},
        {"unknown shell set", "permissions/grant.json", add_permission("shell:nothing"), "'shell:nothing'"},
        {"unknown manifest", "permissions/grant.json", add_permission("nowhere:default"), "'nowhere:default'"},
        {"unknown window", "permissions/grant.json", [](Json& j) { j["windows"] = Json::array({"mian"}); }, "'mian'"},
        {"unknown origin", "permissions/grant.json", [](Json& j) { j["origin"] = "anywhere"; }, "'anywhere'"},
        {"duplicate command", "permissions/commands.json", [](Json& j) { j["commands"].push_back("app_exit"); },
         "'app_exit'"},
        {"bad command name", "permissions/commands.json", [](Json& j) { j["commands"].push_back("App-Exit"); },
         "'App-Exit'"},
        {"unknown set member", "permissions/shell.json",
         [](Json& j) { j["sets"][0]["members"].push_back("allow-nothing"); }, "'allow-nothing'"},
        {"set cycle", "permissions/shell.json", [](Json& j) { j["sets"][0]["members"].push_back("default"); },
         "contains itself"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new copy for each case, so that no edit carries over into the next one.
        ConfigCopy copy;
        copy.edit(c.file, c.change);
        const GenRun r = copy.generate();
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find(c.file), std::string::npos) << r.output;
        EXPECT_NE(r.output.find(c.expected), std::string::npos) << r.output;
        // Exactly one newline: the message must be a single line, with no second error or trace
        // after it.
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
    }
}

TEST(ConfigGenerator, InvalidJsonAndBadOriginStopTheBuild) {
    {
        ConfigCopy copy;
        copy.write("app.json", "{ \"product_name\": \"Quillmere\", ");
        const GenRun r = copy.generate();
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.output.find("app.json: invalid JSON"), std::string::npos) << r.output;
    }
    {
        ConfigCopy copy;
        // Valid JSON, but an array at the top level where the other tests treat this file as an
        // object.
        copy.write("permissions/grant.json", "[]");
        const GenRun r = copy.generate();
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.output.find("permissions/grant.json"), std::string::npos) << r.output;
    }
    {
        ConfigCopy copy;
        // The configuration is intact here; the bad value comes from the command line, with one
        // slash after the scheme instead of two.
        const GenRun r = copy.generate("", "quillmere:/app");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.output.find("'quillmere:/app'"), std::string::npos) << r.output;
    }
}

// Tests make their own key pairs; the project's secret key exists nowhere.
TEST(ConfigGenerator, AnotherPublicKeyFileReplacesTheConfiguredKey) {
    // The shell returns non-zero when the tool is not found, and the test is then skipped instead
    // of failed.
    if (std::system("command -v minisign >/dev/null 2>&1") != 0) GTEST_SKIP() << "minisign not installed";
    ConfigCopy copy;
    const fs::path pub = copy.dir() / "test.pub", sec = copy.dir() / "test.key";
    // -W makes a key pair without a password, so the command does not stop to ask for one.
    ASSERT_EQ(
        std::system(("minisign -G -W -p '" + pub.string() + "' -s '" + sec.string() + "' >/dev/null 2>&1").c_str()), 0);
    const std::string file = package_test::read_bytes(pub);
    ASSERT_EQ(sodium_init() < 0, false);
    char b64[512];
    sodium_bin2base64(b64, sizeof b64, reinterpret_cast<const unsigned char*>(file.data()), file.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    // Base64 turns each started group of 3 bytes into 4 characters: 152 characters are 38 groups,
    // which covers files of 112 to 114 bytes.
    ASSERT_EQ(std::string(b64).size(), 152U);

    // The key may be given as the two-line file itself or as its base64 text with a newline at the
    // end. Both must produce the same configured value.
    for (const std::string& given : {file, std::string(b64) + "\n"}) {
        std::ofstream(copy.dir() / "given.pub", std::ios::trunc) << given;
        const GenRun r = copy.generate("--pubkey-file '" + (copy.dir() / "given.pub").string() + "'");
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_NE(copy.output().find(std::string("c.updater.pubkey = \"") + b64 + "\";"), std::string::npos);
    }
    // The secret half is refused: it is not a public key.
    const GenRun r = copy.generate("--pubkey-file '" + sec.string() + "'");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("updater.pubkey"), std::string::npos) << r.output;
}

TEST(AssetGenerator, RefusesAFolderWithoutThePage) {
    const fs::path dir = fs::temp_directory_path() / ("qv-dist-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "assets");
    // The folder holds an asset, so the refusal is about the absent page and not about an empty
    // folder.
    std::ofstream(dir / "assets" / "a.js") << "1";
    GenRun r = run("assets --dist '" + dir.string() + "' --out '" + (dir / "out.cpp").string() + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("no index.html"), std::string::npos) << r.output;
    r = run("assets --dist '" + (dir / "none").string() + "' --out '" + (dir / "out.cpp").string() + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find((dir / "none").string()), std::string::npos) << r.output;
    // The folder still has no index.html, yet the message must name the quality value.
    r = run("assets --dist '" + dir.string() + "' --quality 12 --out '" + (dir / "out.cpp").string() + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("'12'"), std::string::npos) << r.output;
    fs::remove_all(dir);
}

TEST(AssetGenerator, PerfectHashGivesEveryKeyItsOwnSlot) {
    // The sizes include the smallest tables, where rounding matters most, and larger ones where
    // many keys compete for slots.
    for (std::size_t n : {1U, 2U, 3U, 17U, 280U, 1000U}) {
        std::vector<std::string> keys;
        for (std::size_t i = 0; i < n; ++i) keys.push_back("/assets/chunk-" + std::to_string(i * 7919) + ".js");
        const package_gen::PerfectHash ph = package_gen::build_perfect_hash(keys);
        std::set<std::size_t> used;
        for (std::uint32_t i = 0; i < n; ++i) {
            // Looks a key up with the displacements and table size the generator produced. The
            // slot must hold the key's own index, so the generator and package::asset_slot have to
            // agree on the hash; changing one side alone breaks this.
            const std::size_t slot = package::asset_slot(keys[i], ph.displacements, ph.slots.size());
            EXPECT_EQ(ph.slots[slot], i) << keys[i];
            used.insert(slot);
        }
        EXPECT_EQ(used.size(), n);
        // Limits the unused slots to about half the number of keys: at most 2 slots for 1 key, 26
        // for 17 and 1501 for 1000.
        EXPECT_LE(ph.slots.size(), n + n / 2 + 1);
    }
}

TEST(AssetGenerator, InlineScriptsOfAPage) {
    struct Case {
        std::string html;
        std::vector<std::string> bodies;
    };
    // A script with a src attribute is not inline, even with spaces around the equals sign, but
    // data-src does not count as src. Tag names match in either case, bodies come back in page
    // order, and a script without an end tag gives nothing.
    const std::vector<Case> cases{
        {"<html><script type=\"module\" src=\"/a.js\"></script></html>", {}},
        {"<script>a()</script><SCRIPT>b()</SCRIPT>", {"a()", "b()"}},
        {"<script data-src=\"x\">c()</script>", {"c()"}},
        {"<script\n  src = '/a.js'></script>", {}},
        {"<script>unterminated", {}},
        {"<p>no scripts</p>", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(package_gen::inline_script_bodies(c.html), c.bodies) << c.html;
}

}  // namespace
