// A stand-in Shop Server for the local-server tests under wine: answers the
// identification request on 127.0.0.1:7861 with a known id and ends on GET /quit (or
// after two minutes, so no test run is left waiting for it).
//
//   win_standin_server.exe --service <id>   as the Windows service (sc create / start)
//   win_standin_server.exe --console <id>   as a plain program (the start script); each
//                                          start adds a line to standin-starts.txt in
//                                          the working folder
//   win_standin_server.exe --wait <marker> <release>
//                           creates <marker>, waits until <release> exists, prints "done"
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

std::string server_id = "stand-in";
std::atomic<bool> stopping{false};
SERVICE_STATUS_HANDLE status_handle = nullptr;

void report(DWORD state) {
    if (!status_handle) return;
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
    SetServiceStatus(status_handle, &status);
}

void serve() {
    WSADATA data{};
    WSAStartup(MAKEWORD(2, 2), &data);
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(7861);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 16) != 0) return;
    const DWORD started = GetTickCount();
    while (!stopping && GetTickCount() - started < 120000) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(listener, &readable);
        timeval wait{0, 200000};
        if (select(0, &readable, nullptr, nullptr, &wait) <= 0) continue;
        SOCKET client = accept(listener, nullptr, nullptr);
        if (client == INVALID_SOCKET) continue;
        std::string request;
        char chunk[1024];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const int got = recv(client, chunk, sizeof chunk, 0);
            if (got <= 0) break;
            request.append(chunk, static_cast<std::size_t>(got));
        }
        if (request.rfind("GET /quit", 0) == 0) stopping = true;
        const std::string answer =
            "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\n"
            "{\"app\":\"quillmere\",\"name\":\"Stand-in\",\"version\":\"1.0\",\"server_id\":\"" +
            server_id + "\"}";
        send(client, answer.data(), static_cast<int>(answer.size()), 0);
        shutdown(client, SD_SEND);
        closesocket(client);
    }
    closesocket(listener);
}

DWORD WINAPI control(DWORD code, DWORD, void*, void*) {
    if (code == SERVICE_CONTROL_STOP) {
        stopping = true;
        report(SERVICE_STOP_PENDING);
    }
    return NO_ERROR;
}

void WINAPI service_main(DWORD, wchar_t**) {
    status_handle = RegisterServiceCtrlHandlerExW(L"QuillmereServer", control, nullptr);
    report(SERVICE_RUNNING);
    serve();
    report(SERVICE_STOPPED);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 4 && std::wstring(argv[1]) == L"--wait") {
        CloseHandle(CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        for (int i = 0; i < 2400 && GetFileAttributesW(argv[3]) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(50);
        DWORD written = 0;
        WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "done", 4, &written, nullptr);
        return 0;
    }
    if (argc < 3) return 2;
    const std::wstring id = argv[2];
    server_id.assign(id.begin(), id.end());  // ASCII ids only
    if (std::wstring(argv[1]) == L"--service") {
        wchar_t name[] = L"QuillmereServer";
        SERVICE_TABLE_ENTRYW table[] = {{name, service_main}, {nullptr, nullptr}};
        return StartServiceCtrlDispatcherW(table) ? 0 : 1;
    }
    // Each start is noted in the working folder, so a test knows when every start happened.
    HANDLE starts = CreateFileW(L"standin-starts.txt", FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(starts, "started\n", 8, &written, nullptr);
    CloseHandle(starts);
    serve();
    return 0;
}
