// Running the cross tools of the image build (host/run.h), and showing
// each command first for --verbose.
#ifndef BRIMLET_IMAGE_RUN_TOOL_H
#define BRIMLET_IMAGE_RUN_TOOL_H

#include <cstdio>
#include <string>
#include <vector>

#include "host/run.h"

namespace brimlet::image {

// Runs argv[0] (searched in PATH) with its stdout and stderr shared with
// ours, in `directory` if not empty, and waits.  Throws host::error if it
// cannot be started, exits non-zero or dies by a signal, and
// host::interrupted if the tool was interrupted meanwhile.  With `echo`,
// the command goes there first as a line a POSIX shell would run the same
// way: words quoted where needed, "cd DIRECTORY && " in front if a
// directory is given.
void run_tool(const std::vector<std::string>& argv, const std::string& directory = "",
              std::FILE* echo = nullptr);

} // namespace brimlet::image

#endif
