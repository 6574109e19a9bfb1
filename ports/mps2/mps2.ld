/* The memory map of the emulated test board (MPS2, AN386) as the bare VM
 * uses it: the program in ZBT SSRAM1 at 0 (where the emulator loads it and
 * reads the vector table), data and the 2 MiB main stack in ZBT SSRAM2/3 at
 * 0x20000000, and the C heap (the VM's collected heap, the Python frame
 * stack) in the 16 MiB of PSRAM at 0x21000000.
 */
MEMORY
{
    CODE (rx)   : ORIGIN = 0x00000000, LENGTH = 4M
    RAM (rwx)   : ORIGIN = 0x20000000, LENGTH = 4M
    PSRAM (rw)  : ORIGIN = 0x21000000, LENGTH = 16M
}

ENTRY(Reset_Handler)

_ox_stack_top = ORIGIN(RAM) + LENGTH(RAM);
_ox_stack_limit = _ox_stack_top - 2M;
_ox_heap_start = ORIGIN(PSRAM);
_ox_heap_end = ORIGIN(PSRAM) + LENGTH(PSRAM);

SECTIONS
{
    .isr_vector :
    {
        KEEP(*(.isr_vector))
    } > CODE

    .text :
    {
        *(.text .text.*)
        KEEP(*(.init)) KEEP(*(.fini))
    } > CODE

    .rodata :
    {
        . = ALIGN(4);
        *(.rodata .rodata.*)
        . = ALIGN(4);
    } > CODE

    .ARM.extab : { *(.ARM.extab* .gnu.linkonce.armextab.*) } > CODE
    .ARM.exidx :
    {
        __exidx_start = .;
        *(.ARM.exidx* .gnu.linkonce.armexidx.*)
        __exidx_end = .;
    } > CODE

    .init_array :
    {
        . = ALIGN(4);
        __preinit_array_start = .;
        KEEP(*(.preinit_array))
        __preinit_array_end = .;
        __init_array_start = .;
        KEEP(*(SORT(.init_array.*)))
        KEEP(*(.init_array))
        __init_array_end = .;
        __fini_array_start = .;
        KEEP(*(.fini_array))
        __fini_array_end = .;
    } > CODE

    .data :
    {
        . = ALIGN(4);
        _ox_data_start = .;
        *(.data .data.*)
        . = ALIGN(4);
        _ox_data_end = .;
    } > RAM AT > CODE
    _ox_data_load = LOADADDR(.data);

    .bss (NOLOAD) :
    {
        . = ALIGN(4);
        _ox_bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        . = ALIGN(4);
        _ox_bss_end = .;
    } > RAM
}

ASSERT(_ox_bss_end <= _ox_stack_limit, "the static data reaches into the main stack")
