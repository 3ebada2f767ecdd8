# Serial console: UART output, number fields and the print engine.
# uart_put_char and console_printf are target-only; the rest also builds for
# the host so the host tests run the very same sources.  halt_forever, which
# lp_Print's fatal path calls, comes from the program the console is linked
# into.
CONSOLE_PORTABLE_SRCS := console/console_output.cpp console/format_number.cpp console/lp_print.cpp
CONSOLE_TARGET_SRCS := $(CONSOLE_PORTABLE_SRCS) console/uart_put_char.cpp \
	console/console_printf.cpp
CONSOLE_OBJS := $(patsubst %.cpp,$(O)/target/%.o,$(CONSOLE_TARGET_SRCS))
LOADER_OBJS += $(CONSOLE_OBJS)
