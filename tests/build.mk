# Each test area keeps its rules in tests/<area>/build.mk.
include $(wildcard tests/*/build.mk)
