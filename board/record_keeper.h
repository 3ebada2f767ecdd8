// The records of a report grow up to board_config::record_limit entries
// each; what comes beyond is only counted.
#ifndef BRIMLET_BOARD_RECORD_KEEPER_H
#define BRIMLET_BOARD_RECORD_KEEPER_H

#include <cstdint>

#include "board/config.h"
#include "board/report.h"

namespace brimlet::board {

class record_keeper {
public:
    record_keeper(const board_config& config, boot_report& report)
        : limit_(config.record_limit), dropped_(report.records_dropped) {}

    template <typename Record> bool has_room(const Record& record) const { return record.size() < limit_; }

    // Appends entry to record (a vector, or the wire's string), or counts
    // it in boot_report::records_dropped when record is full.
    template <typename Record, typename Entry> void keep(Record& record, const Entry& entry) const {
        if (has_room(record))
            record.push_back(entry);
        else
            ++dropped_;
    }

private:
    uint32_t limit_;
    uint64_t& dropped_;
};

} // namespace brimlet::board

#endif
