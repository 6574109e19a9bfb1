// The symbols that the linker script (max32690.ld) defines: the bounds of
// the data sections, the outer heap and the main stack.
#pragma once

extern "C" {
extern char _ox_data_load[];
extern char _ox_data_start[];
extern char _ox_data_end[];
extern char _ox_bss_start[];
extern char _ox_bss_end[];
extern char _ox_heap_start[];
extern char _ox_heap_end[];
extern char _ox_stack_limit[];
extern char _ox_stack_top[];
extern void (*__preinit_array_start[])();
extern void (*__preinit_array_end[])();
extern void (*__init_array_start[])();
extern void (*__init_array_end[])();
}
