# Serial console: UART output, number fields and the print engine.
# uart_put_char, console_printf and halt_forever are target-only; the rest
# also builds for the host so the host tests run the very same sources.
CONSOLE_PORTABLE_SRCS := console/console_output.cpp console/format_number.cpp console/lp_print.cpp
CONSOLE_TARGET_SRCS := $(CONSOLE_PORTABLE_SRCS) console/uart_put_char.cpp \
	console/console_printf.cpp console/halt_forever.cpp
CONSOLE_OBJS := $(patsubst %.cpp,$(O)/target/%.o,$(CONSOLE_TARGET_SRCS))
LOADER_OBJS += $(CONSOLE_OBJS)
