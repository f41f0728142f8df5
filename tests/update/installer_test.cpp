/*
 * Checks update::replace_file_atomically on real files. Success returns no error and leaves the
 * new content under the old mode; failure returns a text and leaves the old file as it was. In
 * both cases the folder must hold one entry afterwards, which shows that no temporary file stays
 * behind.
 */
#include "update/installer.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tools.h"

using namespace update_testing;

TEST(ReplaceFile, ReplacesAtomicallyAndKeepsTheMode) {
    TempDir dir;
    const fs::path exe = dir.path / "quillmere";
    write_file(exe, "old program");
    ::chmod(exe.c_str(), 0750);
    // Mode 0750 is not what a newly created file gets by default, so it survives only if it is
    // carried over from the old file.
    ASSERT_EQ(update::replace_file_atomically(exe.string(), "new program"), std::nullopt);
    EXPECT_EQ(read_file(exe), "new program");
    struct stat st {};
    ASSERT_EQ(::stat(exe.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1) << "no stray file";

    auto missing = update::replace_file_atomically((dir.path / "nope").string(), "x");
    ASSERT_TRUE(missing);
    EXPECT_NE(missing->find("cannot read"), std::string::npos);
}

TEST(ReplaceFile, AFullFileSystemLeavesTheOldFileIntact) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for a private tmpfs";
    TempDir dir;
    const fs::path mnt = dir.path / "mnt";
    fs::create_directories(mnt);
    // A child in its own mount namespace mounts a tiny tmpfs and tries a large update there.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child leaves through _exit, so its copy of `dir` is not destroyed and the parent's
    // folder stays. Exit code 77 means the mount could not be set up, 0 that everything held, 1
    // that something did not.
    if (pid == 0) {
        // Mounts are made private first, or the tmpfs could spread to the parent's namespace.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k") != 0)
            ::_exit(77);
        const fs::path exe = mnt / "quillmere";
        write_file(exe, "old program");
        // One mebibyte cannot fit into 64 KiB, so the write runs out of space partway.
        auto err = update::replace_file_atomically(exe.string(), std::string(1 << 20, 'x'));
        const bool intact = read_file(exe) == "old program";
        const bool alone = std::distance(fs::directory_iterator(mnt), fs::directory_iterator()) == 1;
        ::_exit(err && intact && alone ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal has no exit code to read.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "error text, old file intact and no stray file expected";
}
