/*
 * Turns the measured cases into a text table with a column per kernel, or into a JSON document.
 * For the text, text_rows() lists rows that pair a label with a function from a case to its cell,
 * and text_report() calls these functions once to find the column widths and again to print. For
 * JSON, json_case() walks a case member by member and json_writer keeps track of commas and
 * indentation. Both formats take their quotients from ratio() and per_byte(), so a zero divisor
 * shows as 0 in either.
 */
#include "bench/report.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <sstream>

namespace brimlet::bench {

namespace {

// A figure of theirs against ours is only a ratio when theirs is not 0.
double ratio(double ours, double theirs) { return theirs != 0 ? ours / theirs : 0; }

// A kernel size of 0 gives 0 here, not an infinity or NaN, for which JSON has no number.
double per_byte(uint64_t instructions, uint64_t bytes) { return ratio(double(instructions), double(bytes)); }

// The format must hold exactly one conversion, for a double; snprintf cuts the text at 63
// characters.
std::string formatted(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// ---- text ----------------------------------------------------------------

struct text_row {
    // The cell function decides how text_report() treats a row: without one, the label is printed
    // alone and does not count towards the label column's width.
    std::string label; // empty: a blank line; no cell function: a heading
    std::function<std::string(const case_result&)> cell;
};

text_row heading(std::string label) { return {std::move(label), nullptr}; }

// The two blanks set the row in under its heading. The function is captured by value because the
// row outlives this call.
text_row number_row(std::string label, std::function<uint64_t(const case_result&)> value) {
    return {"  " + label, [value](const case_result& r) { return std::to_string(value(r)); }};
}

// The format is kept as a bare pointer, so it must live as long as the row; the callers pass
// string literals.
text_row decimal_row(std::string label, const char* format, std::function<double(const case_result&)> value) {
    return {"  " + label, [format, value](const case_result& r) { return formatted(format, value(r)); }};
}

// at() throws std::out_of_range for a case with fewer encoders than the index asks for.
const encoder_run& other(const case_result& r, size_t index) { return r.others.at(index); }

// Works for indices below decode_part_count because the enumerators count up from 0 without gaps;
// a new part needs that constant raised too, or the loops over the parts miss it.
decode_part part_at(size_t index) { return static_cast<decode_part>(index); }

// Adds the parts twice, first as plain counts and then divided by the kernel's size. The index is
// captured by value, as the cells are computed long after the loop has ended.
void add_part_rows(std::vector<text_row>& rows) {
    rows.push_back({"", nullptr});
    rows.push_back(heading("Decoding instructions by part"));
    for (size_t i = 0; i < decode_part_count; ++i)
        rows.push_back(number_row(part_label(part_at(i)),
                                  [i](const case_result& r) { return r.ours.decoding_parts[part_at(i)]; }));
    rows.push_back(heading("Decoding instructions by part, per output byte"));
    for (size_t i = 0; i < decode_part_count; ++i)
        rows.push_back(decimal_row(part_label(part_at(i)), "%.2f", [i](const case_result& r) {
            return per_byte(r.ours.decoding_parts[part_at(i)], r.kernel_size);
        }));
}

// The order of the rows here is their order in the report. The cases are used only to learn the
// encoders' names and number; the figures are fetched later through the cell functions.
std::vector<text_row> text_rows(const std::vector<case_result>& results) {
    std::vector<text_row> rows = {
        heading("Sizes (bytes)"),
        number_row("kernel", [](const case_result& r) { return r.kernel_size; }),
        number_row("LZMA stream", [](const case_result& r) { return r.stream_size; }),
        decimal_row("stream / kernel (%)", "%.2f",
                    [](const case_result& r) { return 100 * ratio(double(r.stream_size), double(r.kernel_size)); }),
        number_row("image file", [](const case_result& r) { return r.image_file_size; }),
        number_row("loader code", [](const case_result& r) { return r.loader_code_size; }),
        number_row("loader texts", [](const case_result& r) { return r.loader_texts_size; }),
        {"", nullptr},
        heading("Instructions, entry to the kernel's first instruction"),
        number_row("start-up copy", [](const case_result& r) { return r.ours.phases.startup_copy; }),
        number_row("start-up cache loop", [](const case_result& r) { return r.ours.phases.startup_cache_loop; }),
        number_row("header and banners", [](const case_result& r) { return r.ours.phases.header_and_banners; }),
        number_row("decoding (and \"done!\")", [](const case_result& r) { return r.ours.phases.decoding; }),
        number_row("kernel cache loop", [](const case_result& r) { return r.ours.phases.kernel_cache_loop; }),
        number_row("announcement", [](const case_result& r) { return r.ours.phases.announcement; }),
        number_row("total", [](const case_result& r) { return r.ours.phases.to_kernel; }),
        decimal_row("decoding per output byte", "%.2f",
                    [](const case_result& r) { return per_byte(r.ours.phases.decoding, r.kernel_size); }),
    };
    // Added between the two lists so that the parts follow directly on the instruction counts they
    // break down.
    add_part_rows(rows);
    rows.insert(rows.end(), {
        {"", nullptr},
        heading("Memory (bytes)"),
        number_row("peak stack below stack_top", [](const case_result& r) { return r.ours.memory.stack_depth; }),
        number_row("workspace touched", [](const case_result& r) { return r.ours.memory.workspace_touched; }),
        {"", nullptr},
        heading("Host (seconds)"),
        decimal_row("compress", "%.2f", [](const case_result& r) { return r.compress_seconds; }),
        decimal_row("boot on the board", "%.2f", [](const case_result& r) { return r.ours.board_seconds; }),
        {"", nullptr},
        heading("Same kernel, other encoders (ratios ours/theirs)"),
    });
    // front() needs at least one case, hence the test. The first case sets the encoder rows for
    // the whole table, so the cases must hold the same encoders in the same order, or figures land
    // under another tool's name.
    const size_t encoders = results.empty() ? 0 : results.front().others.size();
    for (size_t i = 0; i < encoders; ++i) {
        const std::string name = results.front().others[i].name;
        rows.push_back(number_row(name + " stream", [i](const case_result& r) { return other(r, i).stream_size; }));
        // Below 1 our stream is the smaller: 900 bytes against 1000 print as 0.9000.
        rows.push_back(decimal_row("size ours/" + name, "%.4f", [i](const case_result& r) {
            return ratio(double(r.stream_size), double(other(r, i).stream_size));
        }));
        rows.push_back(decimal_row(name + " compress (s)", "%.2f",
                                   [i](const case_result& r) { return other(r, i).seconds; }));
        rows.push_back(decimal_row("time ours/" + name, "%.3f",
                                   [i](const case_result& r) { return ratio(r.compress_seconds, other(r, i).seconds); }));
    }
    rows.push_back({"", nullptr});
    rows.push_back(heading("Same stream, the SDK's one-call LzmaDecode on the board"));
    rows.push_back(number_row("LzmaDecode instructions", [](const case_result& r) { return r.sdk.decoding; }));
    rows.push_back(decimal_row("LzmaDecode per output byte", "%.2f",
                               [](const case_result& r) { return per_byte(r.sdk.decoding, r.kernel_size); }));
    // Both decoders unpack the same stream, so their plain counts can be divided without regard to
    // size.
    rows.push_back(decimal_row("decoding ours/LzmaDecode", "%.3f", [](const case_result& r) {
        return ratio(double(r.ours.phases.decoding), double(r.sdk.decoding));
    }));
    rows.push_back(number_row("LzmaDecode cell initialisation", [](const case_result& r) {
        return r.sdk.decoding_parts[decode_part::cell_initialisation];
    }));
    rows.push_back(number_row("LzmaDecode peak stack", [](const case_result& r) { return r.sdk.memory.stack_depth; }));
    return rows;
}

// The test keeps the unsigned subtraction from wrapping; a text that is already wide enough comes
// back uncut.
std::string padded_left(const std::string& text, size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string padded_right(const std::string& text, size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// Lines of at most `width` characters, broken at blanks: the first starts
// with `first`, the others with `later`.
std::string wrapped(const std::string& text, size_t width, const std::string& first, const std::string& later) {
    std::istringstream words(text);
    std::string out, line = first, word;
    size_t indent = first.size();
    while (words >> word) {
        // A line longer than its indent already holds a word. Only such a line is broken, so a
        // word too long for the width gets a line of its own and no line is left empty. With width
        // 10, first of two blanks and later of four, "ab cdef gh" gives "  ab cdef" (9
        // characters); "gh" would make it 12, so it starts the next line.
        if (line.size() > indent && line.size() + 1 + word.size() > width) {
            out += line + "\n";
            line = later;
            indent = later.size();
        } else if (line.size() > indent) {
            line += ' ';
        }
        line += word;
    }
    // The last line is still pending when the words run out; an empty text gives just the first
    // indent.
    return out + line + "\n";
}

// ---- JSON ----------------------------------------------------------------

std::string json_string(const std::string& text) {
    std::string out = "\"";
    // Unsigned, so that bytes from 0x80 up do not compare as negative and fall into the control
    // character case; they are copied as they are, which leaves UTF-8 intact.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Members are written as "name": value pairs; the writer adds the commas
// and the indentation.
class json_writer {
public:
    // Starts an object or array according to the bracket. An empty name writes no key, as elements
    // of an array and the outermost object need. The caller must match each open() with a close()
    // that has the fitting bracket.
    void open(const std::string& name, char bracket) {
        start(name);
        text_ += bracket;
        // Set after start(), which has just cleared it for the enclosing level: the next item is
        // the first inside the new bracket and takes no comma.
        first_ = true;
        ++depth_;
    }
    void close(char bracket) {
        // Lowered before the line break, so that the closing bracket lines up with the line that
        // opened it.
        --depth_;
        // With nothing written since open() the brackets stay together, as in [].
        if (!first_)
            new_line();
        text_ += bracket;
        // The closed object or array is itself an item of the level around it, so whatever follows
        // there needs a comma.
        first_ = false;
    }
    // The value goes in unquoted and unescaped, so it must already be valid JSON; string() escapes
    // its text first.
    void member(const std::string& name, const std::string& raw_value) {
        start(name);
        text_ += raw_value;
    }
    void number(const std::string& name, uint64_t value) { member(name, std::to_string(value)); }
    // Six significant digits; large values may come out with an exponent, which JSON allows.
    void decimal(const std::string& name, double value) { member(name, formatted("%.6g", value)); }
    void string(const std::string& name, const std::string& value) { member(name, json_string(value)); }
    std::string text() const { return text_ + "\n"; }

private:
    // Runs before every item: a comma unless it is the first at its level, a new line unless it is
    // the outermost, then the key if there is one.
    void start(const std::string& name) {
        if (!first_)
            text_ += ',';
        if (depth_ > 0)
            new_line();
        first_ = false;
        if (!name.empty())
            text_ += json_string(name) + ": ";
    }
    void new_line() { text_ += "\n" + std::string(2 * depth_, ' '); }

    std::string text_;
    // One flag serves all levels, because open() and close() set it to what the level they enter
    // or return to needs.
    bool first_ = true;
    int depth_ = 0;
};

// Writes one member into the object the caller has open. Our decoder and the SDK's both go through
// here, which gives their parts the same keys and shape.
void json_parts(json_writer& json, const part_counts& parts, uint64_t output_bytes) {
    json.open("decoding_by_part", '{');
    for (size_t i = 0; i < decode_part_count; ++i) {
        json.open(part_key(part_at(i)), '{');
        json.number("instructions", parts[part_at(i)]);
        json.decimal("per_output_byte", per_byte(parts[part_at(i)], output_bytes));
        json.close('}');
    }
    json.close('}');
}

// Writes one element of the "kernels" array. The keys are what readers of the JSON look up, so
// renaming one breaks them even though the text report stays the same.
void json_case(json_writer& json, const case_result& r) {
    json.open("", '{');
    json.string("id", r.kernel.id);
    json.string("description", r.kernel.description);
    json.string("kernel_file", r.kernel.kernel);
    // Left out altogether, not written as an empty array, for a kernel that was not joined from
    // library files.
    if (!r.kernel.payload_files.empty()) {
        json.open("payload_files", '[');
        for (const std::string& file : r.kernel.payload_files)
            json.string("", file);
        json.close(']');
    }

    json.open("sizes", '{');
    json.number("kernel", r.kernel_size);
    json.number("stream", r.stream_size);
    json.decimal("stream_per_kernel", ratio(double(r.stream_size), double(r.kernel_size)));
    // Given only here; the text table has no row for the raw image.
    json.number("raw_image", r.raw_image_size);
    json.number("image_file", r.image_file_size);
    json.number("loader_code", r.loader_code_size);
    json.number("loader_texts", r.loader_texts_size);
    json.close('}');

    const loader_phases& p = r.ours.phases;
    json.open("instructions", '{');
    json.number("startup_copy", p.startup_copy);
    json.number("startup_cache_loop", p.startup_cache_loop);
    json.number("header_and_banners", p.header_and_banners);
    json.number("decoding_with_done_print", p.decoding);
    json.number("kernel_cache_loop", p.kernel_cache_loop);
    json.number("announcement", p.announcement);
    json.number("to_kernel", p.to_kernel);
    json.decimal("decoding_per_output_byte", per_byte(p.decoding, r.kernel_size));
    // Nested inside "instructions", so it must come before the close below.
    json_parts(json, r.ours.decoding_parts, r.kernel_size);
    json.close('}');

    json.open("memory", '{');
    json.number("stack_depth", r.ours.memory.stack_depth);
    json.number("workspace_touched", r.ours.memory.workspace_touched);
    json.close('}');

    json.open("host_seconds", '{');
    json.decimal("compress", r.compress_seconds);
    json.decimal("boot_on_board", r.ours.board_seconds);
    json.close('}');

    json.open("other_encoders", '[');
    for (const encoder_run& other : r.others) {
        json.open("", '{');
        json.string("name", other.name);
        json.string("command", other.command);
        json.number("stream", other.stream_size);
        json.decimal("compress_seconds", other.seconds);
        json.decimal("size_ours_per_theirs", ratio(double(r.stream_size), double(other.stream_size)));
        json.decimal("time_ours_per_theirs", ratio(r.compress_seconds, other.seconds));
        json.close('}');
    }
    json.close(']');

    // The SDK's decoder is set against the same kernel size as ours, since it unpacks the same
    // stream.
    json.open("sdk_lzma_decode", '{');
    json.number("decoding", r.sdk.decoding);
    json.decimal("decoding_per_output_byte", per_byte(r.sdk.decoding, r.kernel_size));
    json.decimal("decoding_ours_per_sdk", ratio(double(p.decoding), double(r.sdk.decoding)));
    json_parts(json, r.sdk.decoding_parts, r.kernel_size);
    json.number("stack_depth", r.sdk.memory.stack_depth);
    json.number("workspace_touched", r.sdk.memory.workspace_touched);
    json.decimal("boot_on_board_seconds", r.sdk.board_seconds);
    json.close('}');
    json.close('}');
}

} // namespace

// Works in two passes over the rows: the first finds the widths, the second prints. Without cases
// the headings and labels still appear, but no columns, UART figure or closing notes.
std::string text_report(const std::vector<case_result>& results) {
    const std::vector<text_row> rows = text_rows(results);
    size_t label_width = 0;
    for (const text_row& row : rows)
        if (row.cell)
            label_width = std::max(label_width, row.label.size());
    label_width += 2;
    std::vector<size_t> widths;
    for (const case_result& r : results) {
        // A column starts from its kernel's id and grows to its widest cell, plus 2 for the gap:
        // the id "test" over a cell "1234567" gives 7 + 2 = 9.
        size_t width = r.kernel.id.size();
        for (const text_row& row : rows)
            if (row.cell)
                width = std::max(width, row.cell(r).size());
        widths.push_back(width + 2);
    }

    std::string out = "Brimlet boot benchmark: images booted on the emulated board";
    // The setting is read from the first case alone, so the line holds for the whole table only if
    // the cases were run with the same one.
    if (!results.empty())
        out += " (UART busy for " + std::to_string(results.front().ours.uart_busy_reads) +
               " LSR reads per character)";
    out += "\n\n";
    // Descriptions go above the table, where they can wrap; the columns carry only the ids.
    for (const case_result& r : results)
        out += wrapped(r.kernel.id + ": " + r.kernel.description, 96, "  ", "      ");
    // Blanks as wide as the label column, so that the ids stand over their figures.
    out += "\n" + std::string(label_width, ' ');
    for (size_t i = 0; i < results.size(); ++i)
        out += padded_left(results[i].kernel.id, widths[i]);
    out += "\n";
    for (const text_row& row : rows) {
        // Headings are not padded, which avoids trailing blanks after them.
        out += row.cell ? padded_right(row.label, label_width) : row.label;
        if (row.cell)
            for (size_t i = 0; i < results.size(); ++i)
                out += padded_left(row.cell(results[i]), widths[i]);
        out += "\n";
    }
    if (!results.empty()) {
        out += "\nOther encoders, on the same kernel file:\n";
        // run_encoder() keeps file names out of the command, so the first case's commands can
        // speak for the other columns too.
        for (const encoder_run& other : results.front().others)
            out += "  " + other.name + ": " + other.command + "\n";
        out += "LzmaDecode: LzmaDec.c built with the loader's cross flags, linked like the loader,\n"
               "  counted from its entry to the halt right after its return. Both decoders' counts\n"
               "  include setting the cells; ours also the \"done!\" print.\n"
               "Decoding by part: each instruction of the phase counted at its address and put to\n"
               "  the innermost of the decoder's routines (decode_literal, decode_matched_literal,\n"
               "  decode_length, decode_distance, copy_match, set_initial_probabilities) that it\n"
               "  lies in or was inlined into, by the debug information of loader.elf; the rest is\n"
               "  state handling and dispatch, and the \"done!\" print. A routine that such a\n"
               "  routine calls, not inlined, counts as the rest.\n";
    }
    return out;
}

// The cases sit in an array in the order given. With none, the array is empty and the UART figure
// is 0, so the document keeps its two top-level members.
std::string json_report(const std::vector<case_result>& results) {
    json_writer json;
    json.open("", '{');
    json.open("board", '{');
    json.number("uart_busy_reads", results.empty() ? 0 : results.front().ours.uart_busy_reads);
    json.close('}');
    json.open("kernels", '[');
    for (const case_result& r : results)
        json_case(json, r);
    json.close(']');
    json.close('}');
    return json.text();
}

} // namespace brimlet::bench
