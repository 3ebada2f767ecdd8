# The emulated board: a static library (plain for tools, sanitized for the
# tests of every area) and the command-line tool.
#
# Other areas link the board with
#   $(BOARD_TEST_LIB) $(HOST_TEST_LIB) $(BOARD_LDLIBS)   (tests, built with $(SANITIZE))
#   $(BOARD_LIB) $(HOST_LIB) $(BOARD_LDLIBS)             (host tools)
BOARD_SRCS := board/board.cpp board/block_tally.cpp board/elf_image.cpp board/uart_model.cpp \
	board/fault_locator.cpp board/summary.cpp board/boot_run.cpp board/access_monitor.cpp \
	board/boot_fault.cpp board/cp0_cache_candidates.cpp
BOARD_LIB := $(O)/libbrimlet-board.a
BOARD_TEST_LIB := $(O)/libbrimlet-board-test.a
BOARD_LDLIBS := -lunicorn -pthread
BOARD_TOOL := $(O)/brimlet-board

$(BOARD_LIB): $(BOARD_SRCS:%.cpp=$(O)/host/%.o)
	$(archive_recipe)
$(BOARD_TEST_LIB): $(BOARD_SRCS:%.cpp=$(O)/test/%.o)
	$(archive_recipe)

$(BOARD_TOOL): $(O)/host/board/board_main.o $(BOARD_LIB) $(HOST_LIB)
	$(say) LINK $@
	$(Q)$(HOST_CXX) -o $@ $^ $(BOARD_LDLIBS)

HOST_TOOLS += $(BOARD_TOOL)
all: $(BOARD_LIB) $(BOARD_TEST_LIB)
