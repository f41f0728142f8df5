// A recording stand-in for msiexec.exe: writes its command line, a line feed and the
// bytes of the package after "/i" to the file named by QV_MSIEXEC_RECORD, then ends.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <string>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, wchar_t*, int) {
    wchar_t record[MAX_PATH] = {};
    if (!GetEnvironmentVariableW(L"QV_MSIEXEC_RECORD", record, MAX_PATH)) return 2;
    const std::wstring line = GetCommandLineW();
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(line.c_str(), &count);
    std::string package;
    for (int i = 1; i + 1 < count; ++i) {
        if (std::wstring(argv[i]) != L"/i") continue;
        // The installer holds the file open for writing until this program has started.
        HANDLE file = CreateFileW(argv[i + 1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  0, nullptr);
        char chunk[65536];
        DWORD got = 0;
        while (file != INVALID_HANDLE_VALUE && ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0)
            package.append(chunk, got);
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, text.data(), size, nullptr, nullptr);
    text += "\n" + package;
    // Written whole under a temporary name, then renamed: a reader never sees half of it.
    const std::wstring temp = std::wstring(record) + L".part";
    HANDLE out = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(out);
    MoveFileExW(temp.c_str(), record, MOVEFILE_REPLACE_EXISTING);
    return 0;
}
