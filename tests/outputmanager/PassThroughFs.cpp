// A FUSE file system that passes every call through to a folder beneath it,
// with libfuse's own settings: in particular a file deleted while it is open
// is renamed to a hidden ".fuse_hidden..." name until it is closed, as NFS
// does with ".nfs..." names.
//   Usage: outputmanager_passthrough BELOW MOUNTPOINT
// It stays in the foreground and ends when the mount point is unmounted.
#define FUSE_USE_VERSION 31
#include <fuse3/fuse.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The folder every mounted path maps onto. It is set once in main, before fuse_main starts, and
// read by every callback.
std::string below;

// FUSE paths start with "/", so plain joining works: below "/tmp/b" with path "/x" gives
// "/tmp/b/x".
std::string Below(const char* path) { return below + path; }

// Converts a libc result to the FUSE convention: a negative value becomes minus errno, and
// anything else passes through unchanged, so a 5-byte read answers 5.
int Result(int r) { return r < 0 ? -errno : r; }

int GetAttr(const char* path, struct stat* info, fuse_file_info* fi) {
    // When the kernel passes an open file, its descriptor from Open or Create is queried instead
    // of the path. This still works after the path has been deleted.
    if (fi != nullptr) {
        return Result(fstat(static_cast<int>(fi->fh), info));
    }
    // lstat reports a symbolic link itself, not its target.
    return Result(lstat(Below(path).c_str(), info));
}

int ReadLink(const char* path, char* buffer, size_t size) {
    // Reads one byte less than size because readlink does not write a terminator. A longer target
    // is cut to size-1 bytes.
    const ssize_t n = readlink(Below(path).c_str(), buffer, size - 1);
    if (n < 0) {
        return -errno;
    }
    buffer[n] = '\0';
    return 0;
}

int MakeDir(const char* path, mode_t mode) { return Result(mkdir(Below(path).c_str(), mode)); }
int Unlink(const char* path) { return Result(unlink(Below(path).c_str())); }
int RemoveDir(const char* path) { return Result(rmdir(Below(path).c_str())); }
int SymLink(const char* target, const char* path) { return Result(symlink(target, Below(path).c_str())); }
int Link(const char* from, const char* to) { return Result(link(Below(from).c_str(), Below(to).c_str())); }

int Rename(const char* from, const char* to, unsigned int flags) {
    // Only plain renames are carried out; any flag, such as exchange or no-replace, is refused
    // with EINVAL.
    if (flags != 0) {
        return -EINVAL;
    }
    return Result(rename(Below(from).c_str(), Below(to).c_str()));
}

int ChangeMode(const char* path, mode_t mode, fuse_file_info* fi) {
    if (fi != nullptr) {
        return Result(fchmod(static_cast<int>(fi->fh), mode));
    }
    return Result(chmod(Below(path).c_str(), mode));
}

int ChangeOwner(const char* path, uid_t uid, gid_t gid, fuse_file_info* fi) {
    if (fi != nullptr) {
        return Result(fchown(static_cast<int>(fi->fh), uid, gid));
    }
    // lchown changes a link's own owner, not its target's.
    return Result(lchown(Below(path).c_str(), uid, gid));
}

int Truncate(const char* path, off_t size, fuse_file_info* fi) {
    if (fi != nullptr) {
        return Result(ftruncate(static_cast<int>(fi->fh), size));
    }
    return Result(truncate(Below(path).c_str(), size));
}

int SetTimes(const char* path, const struct timespec times[2], fuse_file_info* fi) {
    if (fi != nullptr) {
        return Result(futimens(static_cast<int>(fi->fh), times));
    }
    // AT_SYMLINK_NOFOLLOW sets the times of a link itself.
    return Result(utimensat(AT_FDCWD, Below(path).c_str(), times, AT_SYMLINK_NOFOLLOW));
}

int Create(const char* path, mode_t mode, fuse_file_info* fi) {
    // fi->flags holds the caller's open flags. The descriptor stored in fi->fh is what Read,
    // Write, Sync, Release and the descriptor-based calls use.
    const int fd = open(Below(path).c_str(), fi->flags, mode);
    if (fd < 0) {
        return -errno;
    }
    fi->fh = static_cast<uint64_t>(fd);
    return 0;
}

int Open(const char* path, fuse_file_info* fi) {
    const int fd = open(Below(path).c_str(), fi->flags);
    if (fd < 0) {
        return -errno;
    }
    fi->fh = static_cast<uint64_t>(fd);
    return 0;
}

int Read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
    // Positional reads and writes use the offset the kernel gives, not a shared file position. The
    // answer is the byte count or minus errno.
    return Result(static_cast<int>(pread(static_cast<int>(fi->fh), buffer, size, offset)));
}

int Write(const char*, const char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
    return Result(static_cast<int>(pwrite(static_cast<int>(fi->fh), buffer, size, offset)));
}

int StatFs(const char* path, struct statvfs* info) { return Result(statvfs(Below(path).c_str(), info)); }

int Release(const char*, fuse_file_info* fi) {
    // Closes the descriptor opened for this open file.
    close(static_cast<int>(fi->fh));
    return 0;
}

int Sync(const char*, int, fuse_file_info* fi) { return Result(fsync(static_cast<int>(fi->fh))); }

// The offset is ignored and fill is called for every entry in one pass. Each entry carries only
// its inode and type.
int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags) {
    DIR* listing = opendir(Below(path).c_str());
    if (listing == nullptr) {
        return -errno;
    }
    while (const dirent* entry = readdir(listing)) {
        struct stat info {};
        info.st_ino = entry->d_ino;
        // A d_type value is the file-type bits of st_mode shifted right by 12; for example, DT_DIR
        // 4 becomes 040000, S_IFDIR.
        info.st_mode = static_cast<mode_t>(entry->d_type) << 12;
        fill(buffer, entry->d_name, &info, 0, static_cast<fuse_fill_dir_flags>(0));
    }
    closedir(listing);
    return 0;
}

int Access(const char* path, int mask) { return Result(access(Below(path).c_str(), mask)); }

} // namespace

int main(int argc, char** argv) {
    // FUSE receives the program name, the mount point, "-f" and "-s"; the folder below is kept out
    // of its arguments.
    std::vector<char*> args{argv[0]};
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s BELOW MOUNTPOINT\n", argv[0]);
        return 2;
    }
    const int at = 1;
    below = argv[at];
    // These are static arrays because the argument vector needs non-const char*. "-f" stays in the
    // foreground and "-s" serves calls on one thread.
    static char foreground[] = "-f";
    static char single[] = "-s";
    args.push_back(argv[at + 1]);
    args.push_back(foreground);
    args.push_back(single);

    // The struct is zero-initialized, so every operation not set below is absent and libfuse
    // reports it as unsupported.
    fuse_operations operations{};
    operations.getattr = GetAttr;
    operations.readlink = ReadLink;
    operations.mkdir = MakeDir;
    operations.unlink = Unlink;
    operations.rmdir = RemoveDir;
    operations.symlink = SymLink;
    operations.rename = Rename;
    operations.link = Link;
    operations.chmod = ChangeMode;
    operations.chown = ChangeOwner;
    operations.truncate = Truncate;
    operations.open = Open;
    operations.read = Read;
    operations.write = Write;
    operations.statfs = StatFs;
    operations.release = Release;
    operations.fsync = Sync;
    operations.readdir = ReadDir;
    operations.access = Access;
    operations.create = Create;
    operations.utimens = SetTimes;
    // fuse_main mounts, serves calls until the mount point is unmounted, then returns the exit
    // status.
    return fuse_main(static_cast<int>(args.size()), args.data(), &operations, nullptr);
}
