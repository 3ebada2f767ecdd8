// Where the decoding instructions go: each executed address is put to a
// part of the decoder by the routine it belongs to, read from the debug
// information of the linked program (addr2line of the cross tools).
#ifndef BRIMLET_BENCH_DECODE_PARTS_H
#define BRIMLET_BENCH_DECODE_PARTS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "board/board.h"

namespace brimlet::bench {

enum class decode_part {
    literals,
    matched_literals,
    lengths,
    distances,
    match_copies,
    cell_initialisation,
    other, // state handling, dispatch, and whatever no routine of the table holds
};
constexpr size_t decode_part_count = 7;

const char* part_label(decode_part part); // for the text report
const char* part_key(decode_part part);   // for JSON

// The routine's bare name in a demangled function name as addr2line prints
// it: no namespaces, classes, return type, parameters, template arguments or
// clone suffixes ("ns::(anonymous namespace)::decode_literal(range_decoder&)"
// gives "decode_literal").
std::string routine_name(const std::string& function);

// The part of an address whose functions are `chain`, innermost first (the
// routine it is in, then each one that routine was inlined into): the first
// routine of the table, else other.  So a helper such as a bit decoder
// counts for the part it was inlined into.
decode_part part_of(const std::vector<std::string>& chain);

// What addr2line tells of one address.
struct address_source {
    std::vector<std::string> chain; // functions, innermost first
    bool line_known = false;        // the innermost location has a line number
};

// The output of `addr2line -a -f -i -C`: an address line, then function and
// location lines in pairs, innermost first.  Throws host::error on anything
// else.
std::map<uint32_t, address_source> parse_addr2line(const std::string& output);

struct part_counts {
    std::array<uint64_t, decode_part_count> instructions{};
    uint64_t& operator[](decode_part part) { return instructions[static_cast<size_t>(part)]; }
    uint64_t operator[](decode_part part) const { return instructions[static_cast<size_t>(part)]; }
    uint64_t total() const;
};

// Sums the executed counts by part, naming the addresses by the debug
// information of `program` (the linked file the board ran); addr2line's
// files go to `directory`.  Throws host::error, also for a routine none of
// whose addresses has a line: its object was built without -g, and its
// inlined parts would go unseen.
part_counts count_by_part(const std::vector<board::address_count>& executed, const std::string& program,
                          const std::string& cross_compile, const std::string& directory);

} // namespace brimlet::bench

#endif
