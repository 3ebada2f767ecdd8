# Each test area keeps its rules in tests/<area>/build.mk; tests/support
# comes first, since their rules name its objects.
include tests/support/build.mk
include $(filter-out tests/support/build.mk,$(wildcard tests/*/build.mk))

# The test binaries that run longest, started first by make test: the
# 12 MiB boot, the thousand fuzzed boots, the 6 MiB decode on the board.
TEST_SLOW_BINS := $(BOOT_LARGE_TEST) $(FUZZ_TEST) $(LZMA_BOARD_TEST)
