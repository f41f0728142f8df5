/*
 * Swaps the program's file on disk for new bytes, then turns the running process into that new
 * program. The bytes go to a temporary sibling first and reach the real name through one rename,
 * so a reader of the path finds either the old file or the new one. Only after that rename does
 * the installer run its callback, mark the open descriptors and call exec. Failures come back as
 * text built from errno.
 */
#include "update/installer.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <linux/close_range.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace update {

namespace {

std::string system_error(const std::string& what, int err) {
    return what + ": " + std::strerror(err) + " (error " + std::to_string(err) + ")";
}

// Six random bytes become 12 hex digits, and the 13th char holds the terminator. sodium_init must
// have run first, which replace_file_atomically sees to.
std::string random_suffix() {
    unsigned char raw[6];
    randombytes_buf(raw, sizeof raw);
    char hex[13];
    sodium_bin2hex(hex, sizeof hex, raw, sizeof raw);
    return hex;
}

// Everything this process has open (the display connection with its window, the page's
// sockets, the session bus) must end with the old image, or the old window would stay
// on screen beside the new one. Standard streams are kept.
void close_on_exec_from_3() {
#ifdef SYS_close_range
    // The flag marks descriptors 3 and up instead of closing them, so they still work if exec
    // fails. Where the call is missing or refused, the loop below does the same one by one.
    if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
#endif
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return;
    const int own = ::dirfd(dir);
    while (dirent* e = ::readdir(dir)) {
        // The entries "." and ".." convert to 0 and drop out through the fd >= 3 test.
        const int fd = std::atoi(e->d_name);
        if (fd >= 3 && fd != own) ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
    }
    ::closedir(dir);
}

}  // namespace

std::optional<std::string> replace_file_atomically(const std::string& target, const std::string& bytes) {
    struct stat st {};
    // The target must already exist, because its permission bits are copied to the new file.
    if (::stat(target.c_str(), &st) != 0) return system_error("cannot read " + target, errno);
    const std::filesystem::path dir = std::filesystem::path(target).parent_path();
    if (sodium_init() < 0) return std::string("cryptography library failed to start");

    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 10 && fd < 0; ++attempt) {
        // The temporary file sits in the target's own directory because rename cannot cross file
        // systems. For a target named app the name looks like .app.new-0123456789ab.
        temp = (dir / ("." + std::filesystem::path(target).filename().string() + ".new-" + random_suffix())).string();
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
        // Only a name collision earns another attempt with a fresh suffix; other errors end the
        // call.
        if (fd < 0 && errno != EEXIST) return system_error("cannot create " + temp, errno);
    }
    if (fd < 0) return std::string("cannot create a new file beside " + target);

    // Takes the error number as a value, since close and unlink may overwrite errno before the
    // text is built.
    auto fail = [&](const std::string& what, int err) {
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        return std::optional<std::string>(system_error(what, err));
    };
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write that returns 0 sets no errno, so it is reported as a full disk rather than
        // retried forever.
        if (n <= 0) return fail("cannot write " + temp, n < 0 ? errno : ENOSPC);
        done += static_cast<size_t>(n);
    }
    // The mode again: the process umask may have narrowed it at creation.
    if (::fchmod(fd, st.st_mode & 07777) != 0) return fail("cannot set the mode of " + temp, errno);
    if (::fsync(fd) != 0) return fail("cannot write " + temp, errno);
    if (::close(fd) != 0) {
        // Linux releases the descriptor even when close reports an error, so fail must not close
        // that number again.
        fd = -1;
        return fail("cannot write " + temp, errno);
    }
    fd = -1;
    if (::rename(temp.c_str(), target.c_str()) != 0) return fail("cannot replace " + target, errno);
    // Syncing the directory makes the rename itself durable. Its result is not reported, because
    // the target has already been replaced.
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return std::nullopt;
}

LinuxInstaller::LinuxInstaller(std::string executable, std::vector<std::string> argv,
                               std::function<void()> before_restart)
    : executable_(std::move(executable)), argv_(std::move(argv)), before_restart_(std::move(before_restart)) {}

std::optional<std::string> LinuxInstaller::install(const std::string& package) {
    if (package.empty()) return std::string("the package is empty");
    if (auto err = replace_file_atomically(executable_, package)) return err;
    if (before_restart_) before_restart_();
    close_on_exec_from_3();
    std::vector<char*> args;
    // The pointers refer to the strings in argv_, which must stay unchanged until exec; the null
    // entry ends the list.
    for (auto& a : argv_) args.push_back(a.data());
    args.push_back(nullptr);
    ::execv(executable_.c_str(), args.data());
    // Reached only when exec fails. The new file is then already in place and the callback has
    // already run.
    return system_error("the new version was installed but could not be started", errno);
}

std::string current_executable() {
    std::error_code ec;
    // Read this before the file is replaced: Linux adds " (deleted)" to the link text once the
    // running file loses its name. An unreadable link gives an empty string.
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
}

}  // namespace update
