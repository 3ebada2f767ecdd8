# Tests of the top-level make: they run make on the finished build, so they
# need what `make image` and the README's example use.
MAKE_TEST_DIR := $(O)/tests/make
MAKE_TEST := $(MAKE_TEST_DIR)/make_test
$(MAKE_TEST): $(O)/test/tests/make/make_test.o $(TEST_HARNESS_OBJS) $(HOST_TEST_LIB)
	$(say) LINK $@
	$(Q)mkdir -p $(@D) && $(HOST_CXX) $(SANITIZE) -o $@ $^ $(TEST_LIBS)

TEST_BINS += $(MAKE_TEST)
TEST_DATA += $(IMAGE_INPUTS) $(TKERNEL_BIN) $(DEMO_KERNEL)
