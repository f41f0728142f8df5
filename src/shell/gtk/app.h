#pragma once
// The GTK 3 + WebKitGTK backend of the shell.

#include <memory>
#include <optional>
#include <string>

#include "package/package.h"
#include "shell/shell.h"

namespace shell::gtk {

// Thrown by build_app with the error's description.
struct BuildError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class GtkApp;

// What the event loop ended with: an exit code, or the set-up failure text
// ("Failed to setup app: ...") after which the process ends with status 101.
struct LoopEnd {
    int code = 0;
    std::optional<std::string> setup_failure;
};

class AppHandle {
public:
    AppHandle(Builder builder, const package::AppContext& context);
    ~AppHandle();
    AppHandle(const AppHandle&) = delete;
    AppHandle& operator=(const AppHandle&) = delete;

    // Runs the event loop on this thread: creates the configured windows at loop start,
    // then the set-up step. Returns when the loop has been told to end; the window is
    // destroyed by then.
    LoopEnd run();

private:
    std::unique_ptr<GtkApp> app_;
};

// Initialises GTK and builds the application (web context, scheme, data folders).
// Throws BuildError.
std::unique_ptr<AppHandle> build_app(Builder builder, const package::AppContext& context);

}  // namespace shell::gtk
