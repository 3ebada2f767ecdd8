# The image build: host tools that compress the kernel and join it with the
# loader, the wrap link script, and `make image`.
IMAGE_SRCS := image/lzma_encoder.cpp image/run_tool.cpp image/progress.cpp
IMAGE_OBJS := $(patsubst %.cpp,$(O)/host/%.o,$(IMAGE_SRCS))
# The LZMA SDK's encoder, compiled as C straight from lzma-dev; single
# threaded, since the package ships no multithreaded match finder.
IMAGE_SDK_OBJS := $(O)/host/image/sdk/LzmaEnc.o $(O)/host/image/sdk/LzFind.o
IMAGE_SDK_CFLAGS := $(HOST_CFLAGS) -D_7ZIP_ST -Wno-unused-but-set-variable

$(O)/host/image/sdk/%.o: $(LZMA_SDK)/%.c
	$(say) CC $<
	$(Q)mkdir -p $(@D) && $(HOST_CC) $(IMAGE_SDK_CFLAGS) -MMD -MP -c $< -o $@

MKIMAGE := $(O)/brimlet-mkimage
COMPRESS := $(O)/brimlet-compress
HOST_TOOLS += $(MKIMAGE) $(COMPRESS)

# Linking a program with a stream into an image: the image build's last
# steps, which the bench's and the tests' programs take too.
IMAGE_LINK_OBJS := $(O)/host/image/link_image.o

$(MKIMAGE): $(O)/host/image/mkimage_main.o $(O)/host/image/image_build.o $(IMAGE_LINK_OBJS) $(IMAGE_OBJS) \
		$(IMAGE_SDK_OBJS) $(HOST_LIB)
	$(say) LINK $@
	$(Q)$(HOST_CXX) -o $@ $^
$(COMPRESS): $(O)/host/image/compress_main.o $(IMAGE_OBJS) $(IMAGE_SDK_OBJS) $(HOST_LIB)
	$(say) LINK $@
	$(Q)$(HOST_CXX) -o $@ $^

WRAP_LDS := $(O)/image/wrap.ld
$(WRAP_LDS): image/wrap.ld.S boot/layout.h image/build.mk
	$(say) LDS $<
	$(Q)mkdir -p $(@D) && $(TARGET_CC) -E -P -x c -undef -I. $< -o $@
all: $(WRAP_LDS)

# call mkimage,KERNEL,IMAGE[,KEEP]: the image tool's command line.
# call mkimage_stream,STREAM,IMAGE,PROGRAM,KEEP: the same from a ready
# stream, with PROGRAM (one relocatable object built like the loader) in
# the loader's place.
IMAGE_INPUTS := $(MKIMAGE) $(LOADER_PARTIAL) $(LOADER_LDS) $(WRAP_LDS)
mkimage_link_flags = --loader-script $(LOADER_LDS) --wrap-script $(WRAP_LDS) \
	--cross-compile $(call shq,$(CROSS_COMPILE))
mkimage = $(MKIMAGE) $(MKIMAGE_OUTPUT_FLAGS) --kernel $(call shq,$(1)) --output $(call shq,$(2)) \
	--loader $(LOADER_PARTIAL) $(mkimage_link_flags) $(if $(3),--keep $(call shq,$(3)))
mkimage_stream = $(MKIMAGE) $(MKIMAGE_OUTPUT_FLAGS) --stream $(call shq,$(1)) --output $(call shq,$(2)) \
	--loader $(call shq,$(3)) $(mkimage_link_flags) --keep $(call shq,$(4))

# make image KERNEL=path/to/kernel.bin [IMAGE=out.elf] [IMAGE_KEEP=dir]
# The image (and with IMAGE_KEEP the kept loader.elf) is the target, remade
# when the kernel, the loader or the tool changed.  A kernel that is not
# there is left to the tool, which says what is wrong with it.
ifneq ($(filter image,$(GOALS)),)
ifeq ($(KERNEL),)
$(error make image needs KERNEL=path/to/kernel.bin)
endif
$(foreach v,KERNEL IMAGE IMAGE_KEEP,$(if $(call unsafe_in,$($(v)),$(make_syntax_chars)),\
	$(error $(v)=$($(v)): make cannot take a path with spaces or any of \
	$(make_syntax_chars); rename the file or link it under a plain name)))
IMAGE_OUTPUTS := $(IMAGE) $(if $(IMAGE_KEEP),$(IMAGE_KEEP)/loader.elf)
$(IMAGE_OUTPUTS) &: $(or $(wildcard $(KERNEL)),FORCE) $(IMAGE_INPUTS)
	$(Q)$(call mkimage,$(KERNEL),$(IMAGE),$(IMAGE_KEEP))
image: $(IMAGE_OUTPUTS)
endif
