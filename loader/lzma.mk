# LZMA decoder binding on the LZMA SDK's decoder.
#
# LzmaDec.c is compiled straight from the installed SDK, as C, with 32-bit
# probability cells; the binding includes its header through -iquote so the
# SDK's other headers never shadow ours.  Three flavours of the SDK object:
# target (freestanding), host, and host under the test sanitizers.

LZMA_SDK_DEFS := -D_LZMA_PROB32
LZMA_SDK_INCLUDE := -iquote $(LZMA_SDK)

LZMA_DEC_TARGET_OBJ := $(O)/target/lzma-sdk/LzmaDec.o
LZMA_DEC_HOST_OBJ := $(O)/host/lzma-sdk/LzmaDec.o
LZMA_DEC_TEST_OBJ := $(O)/test/lzma-sdk/LzmaDec.o

LZMA_BINDING_TARGET_OBJ := $(O)/target/loader/lzma_binding.o
LZMA_BINDING_HOST_OBJ := $(O)/host/loader/lzma_binding.o
LZMA_BINDING_TEST_OBJ := $(O)/test/loader/lzma_binding.o

# What a host program links to get the binding (plain or sanitized).
LZMA_HOST_OBJS := $(LZMA_BINDING_HOST_OBJ) $(LZMA_DEC_HOST_OBJ)
LZMA_TEST_OBJS := $(LZMA_BINDING_TEST_OBJ) $(LZMA_DEC_TEST_OBJ)

LOADER_OBJS += $(LZMA_BINDING_TARGET_OBJ) $(LZMA_DEC_TARGET_OBJ)

$(LZMA_BINDING_TARGET_OBJ): TARGET_CXXFLAGS += $(LZMA_SDK_DEFS) $(LZMA_SDK_INCLUDE)
$(LZMA_BINDING_HOST_OBJ) $(LZMA_BINDING_TEST_OBJ): HOST_CPPFLAGS += $(LZMA_SDK_DEFS) $(LZMA_SDK_INCLUDE)

$(LZMA_DEC_TARGET_OBJ): $(LZMA_SDK)/LzmaDec.c
	$(say) CC-T $<
	$(Q)mkdir -p $(@D) && $(TARGET_CC) $(TARGET_CFLAGS) $(LZMA_SDK_DEFS) -c $< -o $@
$(LZMA_DEC_HOST_OBJ): $(LZMA_SDK)/LzmaDec.c
	$(say) CC $<
	$(Q)mkdir -p $(@D) && $(HOST_CC) $(HOST_CFLAGS) $(HOST_CPPFLAGS) $(LZMA_SDK_DEFS) -c $< -o $@
$(LZMA_DEC_TEST_OBJ): $(LZMA_SDK)/LzmaDec.c
	$(say) CC-SAN $<
	$(Q)mkdir -p $(@D) && $(HOST_CC) $(HOST_CFLAGS) $(SANITIZE) $(HOST_CPPFLAGS) $(LZMA_SDK_DEFS) -c $< -o $@
