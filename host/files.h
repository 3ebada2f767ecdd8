// Files of the host tools: the checked kernel, written files that either
// appear complete or not at all, and the directory of intermediates.
// Failures are host::error with messages that name the file.
#ifndef BRIMLET_HOST_FILES_H
#define BRIMLET_HOST_FILES_H

#include <cstdint>
#include <string>
#include <vector>

namespace brimlet::host {

// Inputs are refused unless they are regular files, with messages that say
// why: "cannot open WHAT 'PATH': <reason>", "WHAT 'PATH' is a directory",
// "... is not a regular file".

// The whole kernel, refused unless it is a regular file of 1 to
// max_kernel_size bytes.
std::vector<uint8_t> read_kernel(const std::string& path);
// The same from standard input, read to its end.
std::vector<uint8_t> read_kernel_from_stdin();

// The whole of a file; `what` names it in messages.
std::vector<uint8_t> read_whole_file(const std::string& path, const std::string& what);

// Creates or truncates `path` and writes `data`, checking every write and
// the close.  Messages name the file `shown_as`, if given.
void write_whole_file(const std::string& path, const std::vector<uint8_t>& data,
                      const std::string& shown_as = "");

// All of `data` to standard output, checking every write.
void write_standard_output(const std::vector<uint8_t>& data);

// A temporary file next to `target` that becomes `target` only by commit();
// until then, and on every way out without commit(), it is removed.  Being
// in the same directory makes the rename atomic, so readers of `target` see
// the old file or the complete new one.
class staged_file {
public:
    explicit staged_file(std::string target);
    ~staged_file();
    staged_file(const staged_file&) = delete;
    staged_file& operator=(const staged_file&) = delete;

    // The temporary name, for a tool that writes the file itself.
    const std::string& path() const { return temporary_; }
    void write(const std::vector<uint8_t>& data) { write_whole_file(temporary_, data, target_); }
    void commit();

private:
    std::string target_;
    std::string temporary_;
    bool committed_ = false;
};

// Where the intermediate files go: a fresh temporary directory that is
// removed with its contents, or a directory the user asked to keep.
class work_directory {
public:
    // Under $TMPDIR (default /tmp); removed by the destructor.
    work_directory();
    // Created if missing; left in place with its files.
    explicit work_directory(std::string kept);
    ~work_directory();
    work_directory(const work_directory&) = delete;
    work_directory& operator=(const work_directory&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
    bool temporary_;
};

} // namespace brimlet::host

#endif
