# What tests in several areas share: the build's paths (every test binary
# links them), the test kernel as built, and the harness that runs the tools
# with the files around them.
TEST_PATHS_OBJS := $(O)/test/tests/support/build_paths.o
TEST_KERNEL_OBJS := $(O)/test/tests/support/test_kernel.o $(TEST_PATHS_OBJS)
TEST_HARNESS_OBJS := $(O)/test/tests/support/harness.o $(TEST_PATHS_OBJS)
