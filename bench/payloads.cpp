/*
 * Builds two kinds of kernel as byte vectors of a requested size. For the library payload, the
 * directory's names are sorted, filtered by file type and ELF header, and the files joined into
 * one buffer that is then repeated or cut to fit. For the test kernel, the tkernel functions read
 * and pad the file, and a host::error from them gets a prefix saying which kernel failed.
 */
#include "bench/payloads.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <elf.h>
#include <fstream>
#include <sys/stat.h>

#include "host/error.h"
#include "host/files.h"
#include "tkernel/pad.h"
#include "tkernel/report.h"

namespace brimlet::bench {

namespace {

std::vector<std::string> sorted_names(const std::string& directory) {
    DIR* dir = ::opendir(directory.c_str());
    if (!dir)
        throw host::error("cannot list " + directory + ": " + std::strerror(errno));
    std::vector<std::string> names;
    // This includes "." and ".."; is_mips_shared_object() drops them later, as they are not
    // regular files.
    while (const dirent* entry = ::readdir(dir))
        names.emplace_back(entry->d_name);
    ::closedir(dir);
    // Byte order, not the locale's: the same payload on every machine with
    // the same libraries.
    std::sort(names.begin(), names.end());
    return names;
}

bool is_mips_shared_object(const std::string& path) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false; // symbolic links would add a file twice
    std::ifstream in(path, std::ios::binary);
    Elf32_Ehdr header;
    // A file shorter than an ELF header is passed over, not treated as an error.
    if (!in.read(reinterpret_cast<char*>(&header), sizeof header))
        return false;
    return std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 && header.e_ident[EI_CLASS] == ELFCLASS32 &&
           header.e_ident[EI_DATA] == ELFDATA2LSB && header.e_type == ET_DYN &&
           header.e_machine == EM_MIPS;
}


} // namespace

library_payload mips_library_payload(const std::string& directory, uint64_t size) {
    library_payload payload;
    std::vector<uint8_t> joined;
    for (const std::string& name : sorted_names(directory)) {
        const std::string path = directory + "/" + name;
        if (!is_mips_shared_object(path))
            continue;
        const std::vector<uint8_t> bytes = host::read_whole_file(path, "library");
        joined.insert(joined.end(), bytes.begin(), bytes.end());
        payload.files.push_back(name);
    }
    // The loop below relies on this check: with nothing joined it would take 0 bytes each time and
    // never end.
    if (joined.empty())
        throw host::error("no MIPS32 little-endian shared objects in " + directory +
                          " (is the cross tool chain installed?)");
    payload.files_size = joined.size();
    payload.bytes.reserve(size);
    while (payload.bytes.size() < size) {
        // With 5 joined bytes and a size of 12 the rounds take 5, 5 and 2; with a size of 3 a
        // single round takes 3.
        const uint64_t take = std::min<uint64_t>(joined.size(), size - payload.bytes.size());
        payload.bytes.insert(payload.bytes.end(), joined.begin(), joined.begin() + static_cast<long>(take));
    }
    return payload;
}

std::vector<uint8_t> padded_test_kernel(const std::string& test_kernel, uint64_t size) {
    try {
        return tkernel::pad_kernel(tkernel::read_kernel_file(test_kernel), size);
    } catch (const host::error& e) {
        throw host::error(std::string("test kernel: ") + e.what());
    }
}

} // namespace brimlet::bench
