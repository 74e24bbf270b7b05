/*
 * The demo kernel's link: a raw image at the kernel load address, its
 * checksum word last, and its stack above the image (not stored).
 * demo_checksum_value comes from a small script given to the link
 * (0 first, then the value that makes the image's words sum to 0).
 */
#include "memory_map.h"

OUTPUT_FORMAT("elf32-tradbigmips")
OUTPUT_ARCH(mips)
ENTRY(demo_kernel_head)

DEMO_STACK_SIZE = 4096;

SECTIONS
{
    . = KERNEL_LOAD_ADDRESS;
    .image : {
        demo_image_start = .;
        KEEP(*(.text.head))
        *(.text .text.*)
        . = ALIGN(4);
        *(.rodata .rodata.*)
        . = ALIGN(4);
        KEEP(*(.checksum))
        demo_image_end = .;
    }
    .stack (NOLOAD) : {
        . = ALIGN(16);
        . += DEMO_STACK_SIZE;
        demo_stack_top = .;
    }
    .data : { *(.data .data.* .sdata .sdata.* .bss .bss.* .sbss .sbss.* COMMON) }
    ASSERT(SIZEOF(.data) == 0, "the demo kernel keeps no static data")

    /DISCARD/ : {
        *(.comment) *(.note .note.*) *(.pdr) *(.gnu.attributes)
        *(.MIPS.abiflags) *(.reginfo) *(.mdebug.*) *(.eh_frame*)
    }
}

ASSERT(demo_kernel_head == KERNEL_LOAD_ADDRESS, "the demo kernel must start at its first byte")
ASSERT(demo_checksum == demo_image_end - 4, "the checksum must be the image's last word")
