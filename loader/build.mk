# Main routine and stream header.  The decoder binding has its own
# fragment, loader/lzma.mk.
include loader/lzma.mk
