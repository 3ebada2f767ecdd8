# What every host tool shares: the command line and interrupts.  Tools
# link $(HOST_COMMON_OBJS), test binaries the sanitized $(HOST_COMMON_TEST_OBJS).
HOST_COMMON_SRCS := host/options.cpp host/interrupt.cpp
HOST_COMMON_OBJS := $(HOST_COMMON_SRCS:%.cpp=$(O)/host/%.o)
HOST_COMMON_TEST_OBJS := $(HOST_COMMON_SRCS:%.cpp=$(O)/test/%.o)
