# What every host tool shares: the command line and interrupts.  Tools
# link $(HOST_COMMON_OBJS), test binaries the sanitized $(HOST_COMMON_TEST_OBJS).
HOST_COMMON_SRCS := host/options.cpp host/interrupt.cpp
HOST_COMMON_OBJS := $(HOST_COMMON_SRCS:%.cpp=$(O)/host/%.o)
HOST_COMMON_TEST_OBJS := $(HOST_COMMON_SRCS:%.cpp=$(O)/test/%.o)

# The loader's console transcripts, stated apart from the loader, for the
# boot fuzzer and the tests.
LOADER_TRANSCRIPTS_OBJS := $(O)/host/host/loader_transcripts.o
LOADER_TRANSCRIPTS_TEST_OBJS := $(O)/test/host/loader_transcripts.o
