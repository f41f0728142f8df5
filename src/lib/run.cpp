/*
 * Brings the program up, runs its event loop and ends the process. run registers the command
 * bodies, prepares the builder, has build_context make the application context on a separate
 * thread, then builds the app and enters the loop. Start failures go through fail_start, which
 * prints one line and ends with start_failure_status. The runtime and the command table are locals
 * of run that handlers refer to; they stay valid because run leaves through end_process, never by
 * returning.
 */
#include "lib/run.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lib/close.h"
#include "lib/commands.h"
#include "shell/gtk/app.h"

#ifdef QV_HAVE_PRINTING
#include "printing/commands.h"
#endif
#ifdef QV_HAVE_LAN
#include "lan/commands.h"
#endif
#ifdef QV_HAVE_LOCALSERVER
#include "localserver/commands.h"
#endif
#ifdef QV_HAVE_UPDATE
#include "update/commands.h"
#include "update/https_fetch.h"
#include "update/installer.h"
#endif

namespace host {

namespace {

[[noreturn]] void end_process(int code) {
    // Blocking jobs may still run; the process ends without waiting for them.
    std::fflush(nullptr);
    // _Exit runs no destructors or exit handlers and need not flush stdio, hence the flush before
    // it.
    std::_Exit(code);
}

[[noreturn]] void fail_start(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    end_process(start_failure_status);
}

struct ContextJob {
    const RunHooks* hooks;
    std::optional<package::AppContext> context;
};

// Entry point in the form pthreads expects. No exception may leave it, so a failure is passed back
// as an empty context, which build_context checks after the join.
void* context_thread(void* data) {
    auto* job = static_cast<ContextJob*>(data);
    // Linux allows 15 characters in a thread name; a longer one would be refused, and this one has
    // 14.
    pthread_setname_np(pthread_self(), context_thread_name);
    try {
        job->context = job->hooks->app_context();
    } catch (...) {
        job->context.reset();
    }
    return nullptr;
}

}  // namespace

package::AppContext build_context(const RunHooks& hooks) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, context_stack_size);
    // The job lives on this stack frame and the thread writes into it, so the join must come
    // before the context is read or the function returns.
    ContextJob job{&hooks, std::nullopt};
    pthread_t thread;
    const int rc = hooks.create_thread(&thread, &attr, context_thread, &job);
    pthread_attr_destroy(&attr);
    // pthread functions return the error number instead of setting errno, so rc itself is turned
    // into text.
    if (rc != 0) fail_start(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
    pthread_join(thread, nullptr);
    if (!job.context) fail_start("the generated application context failed during its creation");
    return std::move(*job.context);
}

void run() { run(RunHooks{}); }

void run(const RunHooks& hooks) {
#ifdef QV_HAVE_UPDATE
    update::init_network();  // once, before any other thread starts
#endif
    Runtime runtime;
    Commands commands(runtime, close_state());
#ifdef QV_HAVE_PRINTING
    printing::register_commands(commands);
#endif
#ifdef QV_HAVE_LAN
    lan::register_commands(commands);
#endif
#ifdef QV_HAVE_LOCALSERVER
    localserver::register_commands(commands);
#endif

    shell::Builder builder;
    builder.plugins.push_back("updater");  // its commands come with the update service
    builder.command_handler = [&commands](shell::App& app, shell::Invocation& call) {
        return commands.dispatch_command(app, call);
    };
    // A set-up hook replaces the tray step; it does not run in addition to it.
    builder.setup = hooks.setup ? hooks.setup : shell::SetupStep(setup_tray);
    builder.window_event_handlers.push_back(handle_window_event);

    package::AppContext context = build_context(hooks);

#ifdef QV_HAVE_UPDATE
    // The update service: settings only from the built-in configuration. On Linux the
    // package is the new executable, started in place of this process once it is in
    // place (the window goes with the old process image).
    update::UpdaterSettings update_settings;
    // These settings come from the context, so the update bodies are registered only after
    // build_context, yet still before the loop can deliver a command.
    update_settings.endpoints = context.config.updater.endpoints;
    update_settings.pubkey = context.config.updater.pubkey;
    update_settings.current_version = context.package_info.version;
#ifdef QV_UPDATE_SETTINGS_FROM_ENV
    // Compiled in only with this switch. Each variable that is set overrides one setting, and the
    // endpoint replaces the whole built-in list with a single entry.
    if (const char* v = std::getenv("QV_TEST_UPDATE_ENDPOINT")) update_settings.endpoints = {v};
    if (const char* v = std::getenv("QV_TEST_UPDATE_CA")) update_settings.ca_file = v;
    if (const char* v = std::getenv("QV_TEST_UPDATE_PUBKEY")) update_settings.pubkey = v;
#endif
    const std::string executable = update::current_executable();
    // The callback flushes stdio because text still buffered would be lost with the old process
    // image.
    update::LinuxInstaller installer(executable, {executable}, [] { std::fflush(nullptr); });
    update::register_commands(commands, std::make_shared<const update::Updater>(update_settings, installer));
#endif

    std::unique_ptr<shell::gtk::AppHandle> app;
    try {
        app = shell::gtk::build_app(std::move(builder), context);
    } catch (const std::exception& e) {
        fail_start(std::string("error while running Quillmere: ") + e.what());
    }
    const shell::gtk::LoopEnd end = app->run();
    // A set-up failure takes precedence over the loop's exit code and ends with the start failure
    // status.
    if (end.setup_failure) fail_start(*end.setup_failure);
    end_process(end.code);
}

}  // namespace host
