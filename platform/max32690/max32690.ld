/* The memory map of the MAX32690 as the firmware uses it.
 *
 * Flash bank 0: 3 MiB at 0x10000000 in 16 KiB pages. The firmware image
 * starts with the vector table; the last 128 KiB (8 pages, from 0x102E0000)
 * hold the FERNDRIVE drive, and the two pages below them the copy of a page
 * being rewritten and its record (ports/analog/supervisor/internal_flash.cpp):
 * none of them is part of the image.
 * SRAM: 1 MiB at 0x20000000: the initialised and zero-initialised data, the
 * words that survive a reset, then the outer heap up to the main stack,
 * which takes the 25600 bytes below the top.
 */
MEMORY
{
    FLASH (rx)      : ORIGIN = 0x10000000, LENGTH = 0x002D8000
    DRIVE_COPY (r)  : ORIGIN = 0x102D8000, LENGTH = 32K
    FERNDRIVE (r)   : ORIGIN = 0x102E0000, LENGTH = 128K
    RAM (rwx)       : ORIGIN = 0x20000000, LENGTH = 1M
}

ENTRY(Reset_Handler)

_ox_flash_fs_start = ORIGIN(FERNDRIVE);
_ox_flash_fs_end = ORIGIN(FERNDRIVE) + LENGTH(FERNDRIVE);
_ox_stack_top = ORIGIN(RAM) + LENGTH(RAM);
_ox_stack_limit = _ox_stack_top - 25600;

SECTIONS
{
    .isr_vector :
    {
        KEEP(*(.isr_vector))
    } > FLASH

    .text :
    {
        *(.text .text.*)
        *(.glue_7) *(.glue_7t) *(.vfp11_veneer) *(.v4_bx)
        KEEP(*(.init)) KEEP(*(.fini))
    } > FLASH

    .rodata :
    {
        . = ALIGN(4);
        *(.rodata .rodata.*)
        . = ALIGN(4);
    } > FLASH

    .ARM.exidx :
    {
        *(.ARM.exidx* .gnu.linkonce.armexidx.*)
    } > FLASH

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
    } > FLASH

    .data :
    {
        . = ALIGN(4);
        _ox_data_start = .;
        *(.data .data.*)
        /* Code that runs from RAM: the flash controller's commands. */
        *(.ramfunc .ramfunc.*)
        . = ALIGN(4);
        _ox_data_end = .;
    } > RAM AT > FLASH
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

    /* Neither loaded nor cleared: the saved word survives a reset. */
    .noinit (NOLOAD) :
    {
        . = ALIGN(4);
        *(.noinit .noinit.*)
        . = ALIGN(4);
    } > RAM

    _ox_heap_start = ALIGN(16);
    _ox_heap_end = _ox_stack_limit;
}

ASSERT(_ox_heap_start < _ox_heap_end, "the static data leaves no RAM for the outer heap")
ASSERT(_ox_data_load + SIZEOF(.data) <= ORIGIN(DRIVE_COPY), "the image reaches into the drive region")
