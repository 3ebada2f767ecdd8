// The bench's two outputs: a text table, one column per kernel, and the
// same figures as JSON for scripts.
#ifndef BRIMLET_BENCH_REPORT_H
#define BRIMLET_BENCH_REPORT_H

#include <string>
#include <vector>

#include "bench/cases.h"

namespace brimlet::bench {

std::string text_report(const std::vector<case_result>& results);
std::string json_report(const std::vector<case_result>& results);

} // namespace brimlet::bench

#endif
