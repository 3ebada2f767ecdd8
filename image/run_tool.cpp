/*
 * Runs one external command: stops if an interrupt has come, prints the command if asked, then
 * hands argv to host::run_checked. Quoting touches only the printed text; the arguments themselves
 * are passed on unchanged.
 */
#include "image/run_tool.h"

#include "host/interrupt.h"

namespace brimlet::image {

namespace {

std::string shell_word(const std::string& word) {
    const char* plain = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_@%+=:,./-";
    if (!word.empty() && word.find_first_not_of(plain) == std::string::npos)
        return word;
    // An empty word becomes '' and so remains an argument. A quote inside closes the string, is
    // escaped and reopens it: a'b gives 'a'\''b'.
    std::string quoted = "'";
    for (char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string command_text(const std::vector<std::string>& argv, const std::string& directory) {
    std::string text = directory.empty() ? "" : "cd " + shell_word(directory) + " && ";
    for (size_t i = 0; i < argv.size(); ++i)
        text += (i ? " " : "") + shell_word(argv[i]);
    return text;
}

} // namespace

void run_tool(const std::vector<std::string>& argv, const std::string& directory, std::FILE* echo) {
    // An interrupt that has come stops the build before the command shows.
    host::check_interrupt();
    if (echo) {
        std::fprintf(echo, "%s\n", command_text(argv, directory).c_str());
        // Flushed so that the line comes out ahead of the tool's own output.
        std::fflush(echo);
    }
    host::run_request request;
    request.argv = argv;
    request.directory = directory;
    host::run_checked(request);
}

} // namespace brimlet::image
