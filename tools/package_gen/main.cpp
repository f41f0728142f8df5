// qv_package_gen: the build-time generator of the application package.
//
//   qv_package_gen config --config-dir DIR --source-root DIR --embedded-origin ORIGIN
//                         [--pubkey-file FILE] [--endpoint URL] [--dev-build] --out FILE
//   qv_package_gen assets --dist DIR [--quality 0..11] --out FILE
//
// Exits 1 with one line naming the bad value when the input does not parse.

#include <sodium.h>

#include <iostream>
#include <map>

#include "generators.h"

namespace {

// Returns the exit status instead of exiting, so main can end with `return usage()`. Status 2
// marks a malformed command line, while failures caught in main give 1.
int usage() {
    std::cerr << "usage: qv_package_gen config --config-dir DIR --source-root DIR --embedded-origin ORIGIN "
                 "[--pubkey-file FILE] [--endpoint URL] [--dev-build] --out FILE\n"
                 "       qv_package_gen assets --dist DIR [--quality 0..11] --out FILE\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string mode = argv[1];
    std::map<std::string, std::string> opts;
    bool dev_build = false;
    // Options may come in any order after the mode. The mode itself is checked only once they have
    // all been read.
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--dev-build") {
            dev_build = true;
        } else if (arg.rfind("--", 0) == 0 && i + 1 < argc) {
            // Takes the next argument whatever it looks like and steps past it. With `--out a
            // --out b` the later value wins, and a trailing `--out` with no value falls through to
            // usage.
            opts[arg.substr(2)] = argv[++i];
        } else {
            return usage();
        }
    }
    // Looks up a required option by its name without the dashes. It throws, so it may only be
    // called inside the try block below.
    auto need = [&](const std::string& key) -> std::string {
        const auto it = opts.find(key);
        if (it == opts.end()) throw package_gen::Failure("missing --" + key);
        return it->second;
    };
    try {
        if (sodium_init() < 0) throw package_gen::Failure("libsodium did not start");
        std::string source;
        if (mode == "config") {
            package_gen::ConfigOptions o;
            o.config_dir = need("config-dir");
            o.source_root = need("source-root");
            o.embedded_origin = need("embedded-origin");
            if (opts.count("pubkey-file")) o.pubkey_file = opts["pubkey-file"];
            if (opts.count("endpoint")) o.endpoint = opts["endpoint"];
            o.dev_build = dev_build;
            source = package_gen::generate_config(o);
        } else if (mode == "assets") {
            int quality = 11;
            if (opts.count("quality")) {
                const std::string q = opts["quality"];
                // The tests run left to right: by the time stoi runs, the text is one or two
                // digits, so it can neither throw nor overflow. "07" gives 7; "12", "-1" and "100"
                // are refused.
                if (q.empty() || q.size() > 2 || q.find_first_not_of("0123456789") != std::string::npos ||
                    std::stoi(q) > 11)
                    throw package_gen::Failure("--quality '" + q + "' is not 0 to 11");
                quality = std::stoi(q);
            }
            source = package_gen::generate_assets(need("dist"), quality);
        } else {
            return usage();
        }
        // Reached only after generation succeeds, so a Failure there leaves an existing output
        // file untouched.
        package_gen::write_file(need("out"), source);
    } catch (const std::exception& e) {
        std::cerr << "qv_package_gen: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
