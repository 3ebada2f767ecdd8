/*
 * Reads and writes files whole, and manages temporary files and directories. A path to read is
 * opened and checked by open_regular_file, and read_regular_file then reads the size found there;
 * standard input has no size to rely on and goes through read_to_end. Output goes through
 * write_all, to a file or to standard output. Failures throw, and the destructors of
 * file_descriptor, staged_file and work_directory close or remove what is still open or temporary.
 */
#include "host/files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "boot/layout.h"
#include "host/error.h"
#include "host/interrupt.h"

namespace brimlet::host {

namespace {

std::string quoted(const std::string& path) { return "'" + path + "'"; }

// Owns the descriptor, with -1 for none; a copy would close it a second time.
struct file_descriptor {
    int fd;
    ~file_descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
    // A failed close can be the first report of a failed write (NFS,
    // quotas), so callers that wrote check it.
    void close_checked(const std::string& path) {
        int result = ::close(fd);
        // Cleared before the throw, or the destructor would close the same number again.
        fd = -1;
        if (result != 0)
            throw_system_error("cannot write " + quoted(path));
    }
};

// All `size` bytes through `step` (a read or a write of the bytes from
// `done` on), which may move fewer; a step that moves none is `stalled`.
template <typename Step>
void move_all(size_t size, Step step, const std::string& failed, const std::string& stalled) {
    // A short step continues where it stopped: if 60 of 100 bytes move, the next call asks for 40
    // from offset 60. A size of 0 makes no call.
    for (size_t done = 0; done < size;) {
        const ssize_t moved = step(done);
        if (moved < 0 && errno == EINTR)
            continue;
        if (moved < 0)
            throw_system_error(failed);
        // Repeating a step that moves nothing could go on forever.
        if (moved == 0)
            throw error(stalled);
        done += static_cast<size_t>(moved);
    }
}

void read_exactly(int fd, uint8_t* data, size_t size, const std::string& what) {
    move_all(size, [&](size_t done) { return ::read(fd, data + done, size - done); }, "cannot read " + what,
             what + " became shorter while being read");
}

// A pipe or terminal read to its end, or to one byte past `limit`.
std::vector<uint8_t> read_to_end(int fd, size_t limit, const std::string& what) {
    std::vector<uint8_t> data;
    uint8_t buffer[65536];
    // Stops once the data is over the limit, which may be by up to a buffer: with a limit of
    // 100000, two full reads end at 131072 bytes. A result above the limit just means too much.
    while (data.size() <= limit) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            check_interrupt();
            continue;
        }
        if (got < 0)
            throw_system_error("cannot read " + what);
        if (got == 0)
            break;
        data.insert(data.end(), buffer, buffer + got);
    }
    return data;
}

// `what` names the file in messages.
void write_all(int fd, const uint8_t* data, size_t size, const std::string& what) {
    move_all(size, [&](size_t done) { return ::write(fd, data + done, size - done); }, "cannot write " + what,
             "cannot write " + what + ": no progress");
}

// O_NONBLOCK: a FIFO is refused, not waited on.
void open_regular_file(const std::string& path, const std::string& what, file_descriptor& file,
                       struct stat& info) {
    file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (file.fd < 0)
        throw_system_error("cannot open " + what);
    // The type and size come from the open descriptor, so they describe the file that is read even
    // if the path changes meanwhile.
    if (::fstat(file.fd, &info) != 0)
        throw_system_error("cannot read " + what);
    if (S_ISDIR(info.st_mode))
        throw error(what + " is a directory");
    if (!S_ISREG(info.st_mode))
        throw error(what + " is not a regular file");
}

std::vector<uint8_t> read_regular_file(int fd, const struct stat& info, const std::string& what) {
    // Bytes added after the fstat are left out; a file that shrank ends in read_exactly's error.
    std::vector<uint8_t> data(static_cast<size_t>(info.st_size));
    read_exactly(fd, data.data(), data.size(), what);
    return data;
}

// A kernel read from a pipe stops one byte past the limit, so its size
// is then only a lower bound.
void check_kernel_size(uint64_t size, const std::string& what, bool size_is_lower_bound) {
    if (size == 0)
        throw error(what + " is empty");
    if (size > max_kernel_size)
        throw error(what + " is " +
                          (size_is_lower_bound ? "more than " + std::to_string(max_kernel_size)
                                               : std::to_string(size)) +
                          " bytes; at most " + std::to_string(max_kernel_size) +
                          " fit between the load address and the link address");
}

// Gives a for a/b, / for /b and . for a bare b.
std::string directory_of(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

mode_t creation_mode() {
    // umask can be read only by setting it, so it is put back at once. A mask of 022 gives 0644.
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Unlinks the entries and then the directory. A subdirectory is not entered, and stays along with
// its parent. Errors are ignored, as this runs from a destructor, which should not throw.
void remove_directory_with_files(const std::string& path) {
    if (DIR* dir = ::opendir(path.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..")
                ::unlink((path + "/" + name).c_str());
        }
        ::closedir(dir);
    }
    ::rmdir(path.c_str());
}

} // namespace

std::vector<uint8_t> read_kernel(const std::string& path) {
    const std::string what = "kernel " + quoted(path);
    file_descriptor file{-1};
    struct stat info;
    open_regular_file(path, what, file, info);
    // Checked before the read, so a file found too large is not loaded.
    check_kernel_size(static_cast<uint64_t>(info.st_size), what, false);
    return read_regular_file(file.fd, info, what);
}

std::vector<uint8_t> read_kernel_from_stdin() {
    const std::string what = "the kernel on standard input";
    std::vector<uint8_t> kernel = read_to_end(STDIN_FILENO, max_kernel_size, what);
    check_kernel_size(kernel.size(), what, true);
    return kernel;
}

std::vector<uint8_t> read_whole_file(const std::string& path, const std::string& what) {
    const std::string named = what + " " + quoted(path);
    file_descriptor file{-1};
    struct stat info;
    open_regular_file(path, named, file, info);
    return read_regular_file(file.fd, info, named);
}

// The old contents are gone from the open on, so a failed write leaves an incomplete file.
// shown_as, if not empty, stands in for the path in messages.
void write_whole_file(const std::string& path, const std::vector<uint8_t>& data,
                      const std::string& shown_as) {
    const std::string& name = shown_as.empty() ? path : shown_as;
    file_descriptor file{::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)};
    if (file.fd < 0)
        throw_system_error("cannot create " + quoted(name));
    write_all(file.fd, data.data(), data.size(), quoted(name));
    file.close_checked(name);
}

void write_standard_output(const std::vector<uint8_t>& data) {
    write_all(STDOUT_FILENO, data.data(), data.size(), "standard output");
}

staged_file::staged_file(std::string target) : target_(std::move(target)) {
    struct stat info;
    // A failing stat is no error here: the target need not exist yet.
    if (::stat(target_.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        throw error("output " + quoted(target_) + " is a directory");
    std::string directory = directory_of(target_);
    // In the target's own directory, so that commit's rename stays within one file system:
    // out/image is staged as out/.image. plus six characters picked by mkstemp.
    std::string pattern = directory + "/." + name_of(target_) + ".XXXXXX";
    // mkstemp writes the chosen name over the Xs, so it needs a writable, NUL-terminated copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    file_descriptor file{::mkstemp(name.data())};
    if (file.fd < 0)
        throw_system_error("cannot create a file in the output directory " + quoted(directory));
    temporary_ = name.data();
    // mkstemp makes it private; the product should look like any new file.
    ::fchmod(file.fd, creation_mode());
}

// Without a successful commit() the temporary file is removed and the target is not touched.
staged_file::~staged_file() {
    if (!committed_)
        ::unlink(temporary_.c_str());
}

void staged_file::commit() {
    if (::rename(temporary_.c_str(), target_.c_str()) != 0)
        throw_system_error("cannot rename " + quoted(temporary_) + " to " + quoted(target_));
    // Set after the rename, so that a failed one still has its file removed.
    committed_ = true;
}

work_directory::work_directory() : temporary_(true) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/brimlet-image.XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data()))
        throw_system_error("cannot create a temporary directory from " + quoted(pattern));
    path_ = name.data();
}

work_directory::work_directory(std::string kept) : path_(std::move(kept)), temporary_(false) {
    // An existing path is accepted here; the stat below then tells a directory from something
    // else.
    if (::mkdir(path_.c_str(), 0777) != 0 && errno != EEXIST)
        throw_system_error("cannot create directory " + quoted(path_));
    struct stat info;
    if (::stat(path_.c_str(), &info) != 0)
        throw_system_error("cannot use directory " + quoted(path_));
    if (!S_ISDIR(info.st_mode))
        throw error(quoted(path_) + " is not a directory");
}

work_directory::~work_directory() {
    // A directory named by the caller is kept with its contents.
    if (temporary_)
        remove_directory_with_files(path_);
}

} // namespace brimlet::host
