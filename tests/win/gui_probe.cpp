// A Windows GUI program (no console) carrying the executable's resources, as the host
// will: the application icon, the version information and the manifest. Run under
// wine64 it checks what Windows reads from it and ends with 0 when everything holds;
// each check is written to standard output.
#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>
#include <shlwapi.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Raised by check and read once, when wWinMain turns the count into the exit code.
int failures = 0;

// A failed check is counted and printed but does not stop its caller, so code that goes on to use
// the checked value needs its own guard. The text goes through WriteFile to the standard output
// handle because a GUI program has no console.
void check(bool ok, const std::string& what) {
    if (!ok) ++failures;
    const std::string line = std::string(ok ? "ok   " : "FAIL ") + what + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

#pragma pack(push, 2)
// Mirrors the resource's 14-byte layout: 4 single bytes, two WORDs, a DWORD and a WORD. Without
// the 2-byte packing the compiler would pad it to 16, and entries[1] would be read 2 bytes too
// late.
struct GroupIconEntry {
    BYTE width, height, colors, reserved;
    WORD planes, bit_count;
    DWORD bytes;
    WORD id;
};
struct GroupIconHeader {
    WORD reserved, type, count;
};
#pragma pack(pop)

void check_icon() {
    HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(32512), MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
    check(found != nullptr, "icon group 32512 exists");
    // Everything below reads through the resource, so a missing group ends this check with its one
    // failure.
    if (!found) return;
    const auto* header = static_cast<const GroupIconHeader*>(LockResource(LoadResource(nullptr, found)));
    // The entries follow the 6-byte header directly, header->count of them.
    const auto* entries = reinterpret_cast<const GroupIconEntry*>(header + 1);
    std::string sizes;
    bool all_32bpp = true;
    for (WORD i = 0; i < header->count; ++i) {
        // The width is one byte and cannot hold 256, which is stored as 0; a 48 stays 48.
        const int size = entries[i].width == 0 ? 256 : entries[i].width;
        sizes += (sizes.empty() ? "" : ",") + std::to_string(size);
        all_32bpp = all_32bpp && entries[i].bit_count == 32;
    }
    // The list keeps the group's own order, so the same six sizes in another order fail too.
    check(sizes == "16,24,32,48,64,256", "icon sizes 16,24,32,48,64,256 (found " + sizes + ")");
    check(all_32bpp, "every icon image has 32 bits per pixel");
    HICON icon =
        static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(32512), IMAGE_ICON, 256, 256, 0));
    check(icon != nullptr, "the 256 px icon loads");
    // Loaded without LR_SHARED, the icon belongs to this code and has to be destroyed here.
    if (icon) DestroyIcon(icon);
}

std::string query_string(const std::vector<BYTE>& info, const wchar_t* path) {
    wchar_t* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(info.data(), path, reinterpret_cast<void**>(&value), &length) || !value) return "<none>";
    // The reported length may count the terminating null: "1.5.2" given as 6 characters becomes 5.
    // A length of 0 is tested first, so value[length - 1] never reaches before the start.
    std::wstring wide(value, length && value[length - 1] == L'\0' ? length - 1 : length);
    return std::string(wide.begin(), wide.end());  // ASCII values
}

void check_version() {
    wchar_t own[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, own, MAX_PATH);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(own, &ignored);
    check(size > 0, "version information exists");
    if (size == 0) return;
    std::vector<BYTE> info(size);
    GetFileVersionInfoW(own, 0, size, info.data());

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length);
    // MAKELONG takes the low word first: MAKELONG(5, 1) is 0x00010005, read as 1.5, and
    // MAKELONG(0, 2) is 0x00020000, read as 2.0.
    check(fixed && fixed->dwFileVersionMS == MAKELONG(5, 1) && fixed->dwFileVersionLS == MAKELONG(0, 2) &&
              fixed->dwProductVersionMS == MAKELONG(5, 1) && fixed->dwProductVersionLS == MAKELONG(0, 2),
          "fixed file and product version 1.5.2.0");
    check(fixed && fixed->dwFileType == VFT_APP, "file type application");

    WORD* translation = nullptr;
    VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length);
    // The length is in bytes here, so 4 covers one pair of WORDs. The same pair, written as
    // 000004B0, names the string table in the paths below.
    check(translation && length >= 4 && translation[0] == 0x0000 && translation[1] == 0x04B0, "translation 0000/04B0");

    const std::pair<const wchar_t*, std::string> strings[] = {
        {L"\\StringFileInfo\\000004B0\\CompanyName", "Orvisk"},
        {L"\\StringFileInfo\\000004B0\\FileDescription", "Quillmere"},
        {L"\\StringFileInfo\\000004B0\\FileVersion", "1.5.2"},
        {L"\\StringFileInfo\\000004B0\\ProductName", "Quillmere"},
        {L"\\StringFileInfo\\000004B0\\ProductVersion", "1.5.2"},
    };
    for (const auto& [path, expected] : strings) {
        const std::string found = query_string(info, path);
        const std::wstring wide_path = path;
        check(found == expected,
              std::string(wide_path.begin(), wide_path.end()) + " = " + expected + " (found " + found + ")");
    }
}

void check_common_controls() {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    check(InitCommonControlsEx(&controls), "InitCommonControlsEx");
    // The comctl32 this program is bound to (the manifest's activation context picks it).
    HMODULE comctl = nullptr;
    // With the from-address flag the second argument is an address inside the wanted module, not a
    // name. The reference count stays unchanged, so there is no handle to free.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(reinterpret_cast<void*>(&InitCommonControlsEx)), &comctl);
    auto get_version = comctl ? reinterpret_cast<HRESULT(CALLBACK*)(DLLVERSIONINFO*)>(
                                    reinterpret_cast<void*>(GetProcAddress(comctl, "DllGetVersion")))
                              : nullptr;
    DLLVERSIONINFO version{};
    // DllGetVersion reads this size to learn which structure it was given, so it is set before the
    // call.
    version.cbSize = sizeof version;
    const bool got = get_version && SUCCEEDED(get_version(&version));
    // Windows reports 6.x from DllGetVersion. Wine's build of the 6.0 assembly reports
    // 5.x there, so the file it was loaded from (the 6.0 assembly's folder, not the
    // system folder's 5.x) counts as well.
    wchar_t path[MAX_PATH] = {};
    if (comctl) GetModuleFileNameW(comctl, path, MAX_PATH);
    std::wstring file = path;
    // Lower-cased because the search below is case-sensitive and Windows paths are not.
    CharLowerBuffW(file.data(), static_cast<DWORD>(file.size()));
    const bool from_assembly =
        file.find(L"microsoft.windows.common-controls_6595b64144ccf1df_6.0.") != std::wstring::npos;
    // Without an answer this is 0, and only the file's path can then satisfy the check.
    const DWORD reported = got ? version.dwMajorVersion : 0;
    check(reported == 6 || from_assembly, "comctl32 version 6 through the manifest (DllGetVersion " +
                                              std::to_string(reported) + ", loaded from " +
                                              std::string(file.begin(), file.end()) + ")");
}

}  // namespace

// The three checks are independent and run whatever the earlier ones found, so one run reports
// every failure.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, wchar_t*, int) {
    check_icon();
    check_version();
    check_common_controls();
    return failures == 0 ? 0 : 1;
}
