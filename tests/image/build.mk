# Image build tests: the tools run on a stub loader (startup plus a stand-in
# main routine) linked by the loader's own link script.
IMAGE_TEST_DIR := $(O)/tests/image
IMAGE_STUB_LOADER := $(IMAGE_TEST_DIR)/stub_loader.o

$(IMAGE_STUB_LOADER): $(O)/target/boot/startup.o $(O)/target/tests/image/stub_loader.o
	$(say) LD-R $@
	$(Q)mkdir -p $(@D) && $(TARGET_LD) -r -o $@ $^

IMAGE_TEST_SRCS := tests/image/image_format_test.cpp tests/image/stream_test.cpp \
	tests/image/bad_input_test.cpp tests/image/limits_test.cpp
IMAGE_TEST := $(IMAGE_TEST_DIR)/image_test
$(IMAGE_TEST): $(patsubst %.cpp,$(O)/test/%.o,$(IMAGE_TEST_SRCS)) $(TEST_HARNESS_OBJS) $(HOST_TEST_LIB)
	$(say) LINK $@
	$(Q)mkdir -p $(@D) && $(HOST_CXX) $(SANITIZE) -o $@ $^ $(TEST_LIBS) -llzma

TEST_BINS += $(IMAGE_TEST)
# $(O)/loader.o by name: its variable is set after the build fragments.
TEST_DATA += $(IMAGE_STUB_LOADER) $(O)/loader.o $(MKIMAGE) $(COMPRESS) $(LOADER_LDS) $(WRAP_LDS)
