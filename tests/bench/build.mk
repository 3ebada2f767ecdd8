# Bench tests: the naming of executed addresses by part, on canned addr2line
# output and on a small target program linked with and without its debug
# information.
BENCH_TEST_DIR := $(O)/tests/bench
BENCH_PARTS_FIXTURE := $(BENCH_TEST_DIR)/parts_fixture.elf
BENCH_PARTS_FIXTURE_STRIPPED := $(BENCH_TEST_DIR)/parts_fixture_stripped.elf

$(BENCH_PARTS_FIXTURE): $(O)/target/tests/bench/parts_fixture.o
	$(say) LD $@
	$(Q)mkdir -p $(@D) && $(TARGET_LD) -EL -e decode_symbols -o $@ $<
$(BENCH_PARTS_FIXTURE_STRIPPED): $(BENCH_PARTS_FIXTURE)
	$(say) OBJCOPY $@
	$(Q)$(TARGET_OBJCOPY) --strip-debug $< $@

BENCH_TEST_SRCS := tests/bench/decode_parts_test.cpp bench/decode_parts.cpp
BENCH_TEST := $(BENCH_TEST_DIR)/bench_test
$(BENCH_TEST): $(BENCH_TEST_SRCS:%.cpp=$(O)/test/%.o) $(TEST_PATHS_OBJS) $(HOST_TEST_LIB)
	$(say) LINK $@
	$(Q)mkdir -p $(@D) && $(HOST_CXX) $(SANITIZE) -o $@ $^ $(TEST_LIBS)

TEST_BINS += $(BENCH_TEST)
TEST_DATA += $(BENCH_PARTS_FIXTURE) $(BENCH_PARTS_FIXTURE_STRIPPED)
