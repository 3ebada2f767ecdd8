/*
 * Splits the instructions executed in a decoder among parts such as literals, lengths and match
 * copies. count_by_part writes the executed addresses to a file, has addr2line name the functions
 * at each, parses the output into a chain of functions per address and adds the address's count to
 * the part its chain belongs to. Matching is by bare routine name, so routine_name first strips
 * what demangling and cloning add. A decoder routine renamed without changing the table here is no
 * longer recognised, and its instructions move to another part without an error.
 */
#include "bench/decode_parts.h"

#include <cstdlib>
#include <cstdio>
#include <numeric>
#include <sstream>

#include "host/error.h"
#include "host/files.h"
#include "host/run.h"

namespace brimlet::bench {

namespace {

struct part_names {
    const char* label;
    const char* key;
};

// Indexed by the value of decode_part, so the rows must stay in the order of the enumerators.
constexpr part_names names[decode_part_count] = {
    {"literals", "literals"},
    {"matched literals", "matched_literals"},
    {"lengths", "lengths"},
    {"distances", "distances"},
    {"match copies", "match_copies"},
    {"cell initialisation", "cell_initialisation"},
    {"rest (state, dispatch)", "rest"},
};

// The decoder's routines by part.  Ours, and the SDK's one routine that
// has a part of its own (it decodes every symbol in one function).
struct routine_part {
    const char* routine;
    decode_part part;
};

// Compared whole with what routine_name returns, so the names stand without namespace, parameters
// or clone suffix.
constexpr routine_part routine_parts[] = {
    {"decode_literal", decode_part::literals},
    {"decode_matched_literal", decode_part::matched_literals},
    {"decode_length", decode_part::lengths},
    {"decode_distance", decode_part::distances},
    {"copy_match", decode_part::match_copies},
    {"set_initial_probabilities", decode_part::cell_initialisation},
    {"LzmaDec_InitStateReal", decode_part::cell_initialisation},
};

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Cuts the bracketed group that ends `text` (closing with `close`).
bool drop_trailing_group(std::string& text, char open, char close) {
    if (text.empty() || text.back() != close)
        return false;
    int depth = 0;
    // Walks back from the end so that nested groups pair up: in "f(void (*)(int))" only the
    // parenthesis after f brings the depth back to 0, which leaves "f".
    for (size_t i = text.size(); i-- > 0;) {
        if (text[i] == close)
            ++depth;
        else if (text[i] == open && --depth == 0) {
            text.erase(i);
            return true;
        }
    }
    return false;
}

bool is_depth_opener(char c) { return c == '(' || c == '<' || c == '{' || c == '['; }
bool is_depth_closer(char c) { return c == ')' || c == '>' || c == '}' || c == ']'; }

} // namespace

const char* part_label(decode_part part) { return names[static_cast<size_t>(part)].label; }
const char* part_key(decode_part part) { return names[static_cast<size_t>(part)].key; }

// Reduces a demangled signature to the bare name. "void ns::copy_match<int>(char*) const [clone
// .isra.0]" loses the clone note, " const", "(char*)" and "<int>" in turn; the scan then moves
// start past "void " and past "ns::", leaving "copy_match".
std::string routine_name(const std::string& function) {
    std::string name = function.substr(0, function.find(" [clone "));
    // Qualifiers can be stacked, so passes repeat until one removes nothing: "f() const &" loses "
    // &" in the first and " const" in the second.
    for (bool trimmed = true; trimmed;) {
        trimmed = false;
        for (const char* qualifier : {" const", " volatile", " &&", " &", " noexcept"})
            if (ends_with(name, qualifier)) {
                name.erase(name.size() - std::string(qualifier).size());
                trimmed = true;
            }
    }
    // Parameters go first, since template arguments end the name only once the parentheses are
    // gone.
    drop_trailing_group(name, '(', ')');
    drop_trailing_group(name, '<', '>');
    size_t start = 0;
    int depth = 0;
    // Separators inside brackets are passed over, so the space in "(anonymous
    // namespace)::copy_match" does not start a name.
    for (size_t i = 0; i < name.size(); ++i) {
        if (is_depth_opener(name[i]))
            ++depth;
        else if (is_depth_closer(name[i]))
            --depth;
        else if (depth == 0 && name.compare(i, 2, "::") == 0)
            start = i + 2;
        else if (depth == 0 && name[i] == ' ') // after a template's return type
            start = i + 1;
    }
    name.erase(0, start);
    // GCC's clones of C functions as the symbol table names them.
    return name.substr(0, name.find('.'));
}

// The chain runs from the innermost inlined function outwards, and the first listed routine wins.
// A helper inlined into decode_length thus counts as lengths, even where decode_length is itself
// inlined into a larger function.
decode_part part_of(const std::vector<std::string>& chain) {
    for (const std::string& function : chain) {
        const std::string routine = routine_name(function);
        for (const routine_part& entry : routine_parts)
            if (routine == entry.routine)
                return entry.part;
    }
    return decode_part::other;
}

// "file:123" or "file:123 (discriminator 2)"; addr2line prints "file:?" or
// "??:0" where it knows no line.
bool has_line_number(const std::string& location) {
    const size_t colon = location.rfind(':');
    return location.compare(0, 2, "??") != 0 && colon != std::string::npos && colon + 1 < location.size() &&
           location[colon + 1] >= '1' && location[colon + 1] <= '9';
}

// Expects an address line followed by pairs of function and location, one pair per inlining level:
// "0x80001000", "f", "a.c:12", "g", "a.c:40" gives that address the chain f, g.
std::map<uint32_t, address_source> parse_addr2line(const std::string& output) {
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::map<uint32_t, address_source> sources;
    size_t i = 0;
    while (i < lines.size()) {
        const std::string& line = lines[i];
        char* end = nullptr;
        // end stays null without the 0x prefix and does not move if no hex digit follows it; the
        // test below refuses both, and trailing characters too.
        const unsigned long long address =
            line.compare(0, 2, "0x") == 0 ? std::strtoull(line.c_str() + 2, &end, 16) : 0;
        if (!end || end == line.c_str() + 2 || *end != '\0')
            throw host::error("addr2line printed \"" + line + "\" where an address belongs");
        address_source& source = sources[static_cast<uint32_t>(address)];
        // Steps by whole pairs, so only function lines are tested for the 0x that starts the next
        // address.
        for (++i; i < lines.size() && lines[i].compare(0, 2, "0x") != 0; i += 2) {
            if (i + 1 == lines.size())
                throw host::error("addr2line's output ends between a function and its location");
            if (source.chain.empty())
                source.line_known = has_line_number(lines[i + 1]);
            source.chain.push_back(lines[i]);
        }
        if (source.chain.empty())
            throw host::error("addr2line printed no function for " + line);
    }
    return sources;
}

uint64_t part_counts::total() const {
    // accumulate adds in the type of its initial value; a plain 0 would sum in int.
    return std::accumulate(instructions.begin(), instructions.end(), uint64_t(0));
}

part_counts count_by_part(const std::vector<board::address_count>& executed, const std::string& program,
                          const std::string& cross_compile, const std::string& directory) {
    part_counts counts;
    if (executed.empty())
        return counts;
    // The addresses go through a response file: thousands of them.
    std::string addresses;
    for (const board::address_count& a : executed) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%08x\n", a.address);
        addresses += text;
    }
    const std::string address_file = directory + "/addresses.txt";
    const std::string output_file = directory + "/functions.txt";
    std::vector<uint8_t> output;
    try {
        host::write_whole_file(address_file, std::vector<uint8_t>(addresses.begin(), addresses.end()));
        host::run_request addr2line;
        // parse_addr2line relies on -a for the address lines, -f for the functions and -i for the
        // callers they were inlined into; -C demangles the names for routine_name.
        addr2line.argv = {cross_compile + "addr2line", "-a", "-f", "-i", "-C", "-e", host::as_tool_argument(program),
                          "@" + address_file};
        addr2line.standard_output = host::output::file(output_file);
        host::run_checked(addr2line);
        output = host::read_whole_file(output_file, "addr2line's output");
    } catch (const host::error& e) {
        throw host::error(std::string("naming the executed addresses: ") + e.what());
    }
    const std::map<uint32_t, address_source> sources =
        parse_addr2line(std::string(output.begin(), output.end()));
    // Innermost function -> whether any of its addresses has a line.
    std::map<std::string, bool> lines_of;
    for (const board::address_count& a : executed) {
        const auto source = sources.find(a.address);
        if (source == sources.end())
            throw host::error(program + ": addr2line left out an executed address");
        // Each address goes to one part with its full count, so the parts add up to all the
        // executed counts, the total parts_of_phase checks against the milestones.
        counts[part_of(source->second.chain)] += a.executed;
        lines_of[source->second.chain.front()] |= source->second.line_known;
    }
    // addr2line knows of inlining only from debug information. Without it a chain lacks the
    // inlined routines, and their instructions would be put to the wrong part. One address with a
    // line is enough for a function to pass.
    for (const auto& [function, line_known] : lines_of)
        if (!line_known)
            throw host::error(program + ": no line information for " + function +
                              "; its object was built without -g (make clean, then make bench)");
    return counts;
}

} // namespace brimlet::bench
