// Running the cross tools: an argument vector straight to execvp, never a
// shell, so no file name can change the command.
#ifndef BRIMLET_IMAGE_RUN_TOOL_H
#define BRIMLET_IMAGE_RUN_TOOL_H

#include <cstdio>
#include <string>
#include <vector>

namespace brimlet::image {

// Runs argv[0] (searched in PATH) with its stdout and stderr shared with
// ours, in `directory` if not empty, and waits.  Throws host::error if it
// cannot be started, exits non-zero or dies by a signal, and
// host::interrupted if the tool was interrupted meanwhile.  With `echo`,
// the command goes there first as command_text() shows it.
void run_tool(const std::vector<std::string>& argv, const std::string& directory = "",
              std::FILE* echo = nullptr);

// The command as a line a POSIX shell would run the same way: words quoted
// where needed, and "cd DIRECTORY && " in front if a directory is given.
std::string command_text(const std::vector<std::string>& argv, const std::string& directory = "");

// The same with the tool's stdout going to `output` (created or truncated),
// for a tool whose answer is what it prints.
void run_tool_to_file(const std::vector<std::string>& argv, const std::string& output);

} // namespace brimlet::image

#endif
