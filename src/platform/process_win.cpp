// Child processes of the system's tools on Windows: always by full path as the
// application name, without a console window, and inheriting nothing but what a call
// hands over explicitly.
#include <windows.h>

#include <memory>
#include <vector>

#include "platform/windows_command_line.h"
#include "platform/windows_layers.h"
#include "platform/windows_system.h"

namespace platform::windows {

namespace {

// Both null and INVALID_HANDLE_VALUE mean there is nothing to close, because CreateFileW reports
// failure with the latter while CreatePipe and CreateProcessW leave null. unique_ptr itself skips
// only null.
struct HandleCloser {
    void operator()(HANDLE handle) const {
        if (handle && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

// CreateProcessW wants a writable command line.
std::vector<wchar_t> command_line_buffer(const std::string& program, const std::vector<std::string>& arguments) {
    const std::wstring line = widen(tool_command_line(program, arguments));
    std::vector<wchar_t> buffer(line.begin(), line.end());
    // The iterator range copies only the characters, so the terminating null has to be added by
    // hand.
    buffer.push_back(L'\0');
    return buffer;
}

// Result of start_plain: an empty `process` means the start failed and `error` holds the system's
// code. Otherwise both handles are owned here and closed with the struct, which does not end the
// child.
struct Started {
    UniqueHandle process;
    UniqueHandle thread;
    DWORD error = 0;
};

// Starts without inheriting any handle.
Started start_plain(const std::string& program, const std::vector<std::string>& arguments, const std::string& folder) {
    Started started;
    const std::wstring application = widen(program);
    std::vector<wchar_t> line = command_line_buffer(program, arguments);
    const std::wstring working = widen(folder);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // An empty folder becomes a null pointer, so the child starts in this process's current
    // directory.
    if (!CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        folder.empty() ? nullptr : working.c_str(), &startup, &info)) {
        started.error = GetLastError();
        return started;
    }
    started.process.reset(info.hProcess);
    started.thread.reset(info.hThread);
    return started;
}

}  // namespace

// Runs the tool to its end and collects stdout and stderr, mixed in one pipe, as raw bytes.
// `started` stays false with `error` set when anything fails up to process creation; a non-zero
// exit code still counts as started. There is no time limit.
ToolRun run_captured(const std::string& program, const std::vector<std::string>& arguments,
                     const std::function<void()>& while_pipe_open) {
    ToolRun run;
    SECURITY_ATTRIBUTES inheritable{};
    inheritable.nLength = sizeof inheritable;
    inheritable.bInheritHandle = TRUE;

    HANDLE read_raw = nullptr;
    HANDLE write_raw = nullptr;
    if (!CreatePipe(&read_raw, &write_raw, &inheritable, 0)) {
        run.error = GetLastError();
        return run;
    }
    UniqueHandle read_end(read_raw);
    UniqueHandle write_end(write_raw);
    SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0);  // ours only
    UniqueHandle null_input(
        CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, nullptr));
    // A failed open is a non-null pointer value, so testing the unique_ptr as a bool would miss
    // it.
    if (null_input.get() == INVALID_HANDLE_VALUE) {
        run.error = GetLastError();
        return run;
    }

    // Only these two handles go to the child, whatever else this process holds.
    HANDLE inherited[2] = {write_end.get(), null_input.get()};
    SIZE_T size = 0;
    // This first call is expected to fail; it only reports how many bytes the list needs.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<std::uint8_t> storage(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) {
        run.error = GetLastError();
        return run;
    }
    // The list keeps a pointer to `inherited` rather than a copy, so the array must outlive the
    // CreateProcessW call.
    if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited,
                                   nullptr, nullptr)) {
        run.error = GetLastError();
        DeleteProcThreadAttributeList(attributes);
        return run;
    }

    STARTUPINFOEXW startup{};
    // The size is that of the extended structure, matching EXTENDED_STARTUPINFO_PRESENT below.
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = null_input.get();
    startup.StartupInfo.hStdOutput = write_end.get();
    startup.StartupInfo.hStdError = write_end.get();
    startup.lpAttributeList = attributes;

    // The hook runs before the child exists, while the inheritable write end is still open here.
    if (while_pipe_open) while_pipe_open();
    const std::wstring application = widen(program);
    std::vector<wchar_t> line = command_line_buffer(program, arguments);
    PROCESS_INFORMATION info{};
    const BOOL created =
        CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE,
                       CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &startup.StartupInfo, &info);
    // Saved at once, since the clean-up calls that follow may overwrite the last error.
    const DWORD create_error = created ? 0 : GetLastError();
    DeleteProcThreadAttributeList(attributes);
    // The child has its copies; ours would keep the pipe open past the child's end.
    write_end.reset();
    null_input.reset();
    if (!created) {
        run.error = create_error;
        return run;
    }
    UniqueHandle process(info.hProcess);
    UniqueHandle thread(info.hThread);
    run.started = true;

    char chunk[4096];
    // Reading comes before waiting: a child that fills the pipe would block forever if nobody
    // drained it. The loop ends when the last write end closes and ReadFile fails; 10000 bytes
    // take at least three reads, such as 4096, 4096 and 1808.
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(read_end.get(), chunk, sizeof chunk, &got, nullptr) || got == 0) break;
        run.output.append(chunk, got);
    }
    WaitForSingleObject(process.get(), INFINITE);
    GetExitCodeProcess(process.get(), &run.exit_code);
    return run;
}

// Captures nothing, so `output` stays empty; only the start and the exit code are reported.
ToolRun run_and_wait(const std::string& program, const std::vector<std::string>& arguments) {
    ToolRun run;
    Started started = start_plain(program, arguments, {});
    if (!started.process) {
        run.error = started.error;
        return run;
    }
    run.started = true;
    WaitForSingleObject(started.process.get(), INFINITE);
    GetExitCodeProcess(started.process.get(), &run.exit_code);
    return run;
}

std::optional<DWORD> start_detached(const std::string& program, const std::vector<std::string>& arguments,
                                    const std::string& working_folder) {
    Started started = start_plain(program, arguments, working_folder);
    // A value means failure here, and an empty optional means the child was started.
    if (!started.process) return started.error;
    return std::nullopt;  // the handles are released here; the child runs on
}

}  // namespace platform::windows
