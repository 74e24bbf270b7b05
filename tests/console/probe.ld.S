/*
 * Link map of the console probe: one loadable segment at the address where
 * the boot monitor loads an image, the entry first; the stack lies above
 * the image and takes no bytes in it.
 */
#include "memory_map.h"

#define PROBE_STACK_SIZE 4096

OUTPUT_FORMAT("elf32-tradbigmips")
OUTPUT_ARCH(mips)
ENTRY(probe_start)

PHDRS
{
    probe PT_LOAD FLAGS(7);
}

SECTIONS
{
    . = KERNEL_LOAD_ADDRESS;
    .probe : {
        KEEP(*(.text.entry))
        *(.text .text.*)
        . = ALIGN(4);
        *(.rodata .rodata.*)
    } :probe

    probe_stack_top = ALIGN(., 16) + PROBE_STACK_SIZE;

    .data : { *(.data .data.* .sdata .sdata.* .bss .bss.* .sbss .sbss.* COMMON) } :probe
    ASSERT(SIZEOF(.data) == 0, "the probe must hold no static data")

    /DISCARD/ : {
        *(.comment) *(.note .note.*) *(.pdr) *(.gnu.attributes)
        *(.MIPS.abiflags) *(.reginfo) *(.mdebug.*) *(.eh_frame*)
    }
}

ASSERT(probe_start == KERNEL_LOAD_ADDRESS, "probe_start must be the first byte of the probe")
