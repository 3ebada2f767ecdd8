# The host library: what the host tools and their tests share (the command
# line, interrupts, the error type, files, ELF files, running programs,
# the loader's console transcripts; host/random.h, host/little_endian.h
# and host/format.h are headers).  Its objects are compiled once, plain and
# sanitized, into
#   $(HOST_LIB)       linked by host tools
#   $(HOST_TEST_LIB)  linked by test binaries (built with $(SANITIZE))
# which each link line names after every object and library that uses it.
HOST_LIB_SRCS := host/options.cpp host/interrupt.cpp host/error.cpp host/files.cpp host/elf.cpp host/run.cpp \
	host/loader_transcripts.cpp
HOST_LIB := $(O)/libbrimlet-host.a
HOST_TEST_LIB := $(O)/libbrimlet-host-test.a

$(HOST_LIB): $(HOST_LIB_SRCS:%.cpp=$(O)/host/%.o)
	$(archive_recipe)
$(HOST_TEST_LIB): $(HOST_LIB_SRCS:%.cpp=$(O)/test/%.o)
	$(archive_recipe)
