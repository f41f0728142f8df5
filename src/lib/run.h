#pragma once
// Start-up: the shell builder with the host's handlers, the application context built
// on a thread of its own, the application, and the event loop. run() never returns.

#include <pthread.h>

#include <functional>
#include <optional>
#include <string>

#include "package/package.h"
#include "shell/shell.h"

namespace host {

inline constexpr std::size_t context_stack_size = 8'388'608;  // 8 MiB
inline constexpr int start_failure_status = 101;
inline constexpr const char* context_thread_name = "qv-gen-context";

// The steps that tests replace to reach each failure path.
struct RunHooks {
    std::function<package::AppContext()> app_context = package::app_context;
    std::function<int(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)> create_thread = pthread_create;
    shell::SetupStep setup;  // the tray when empty
};

// Builds the context on the named 8 MiB thread and joins it. A failure to create the
// thread or a builder that fails ends the process with status 101 after one line.
package::AppContext build_context(const RunHooks& hooks);

[[noreturn]] void run();
[[noreturn]] void run(const RunHooks& hooks);

}  // namespace host
