// The one error the board throws for bad input.
#ifndef BRIMLET_BOARD_ERROR_H
#define BRIMLET_BOARD_ERROR_H

#include <stdexcept>

namespace brimlet::board {

// Bad input to the board (unreadable file, not a MIPS LE ELF, segment
// outside RAM, ...): what() is a one-line message fit for a user.
struct board_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

} // namespace brimlet::board

#endif
