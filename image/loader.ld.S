/*
 * The loader's memory map. Run through the C preprocessor for the build
 * constants of memory_map.h and payload_header.h.
 *
 * Symbols defined here for the code and the tools:
 *   link_base          first byte of the relocated image; startup is here
 *   code_end           end of the code block
 *   payload_start      first byte of the 13-byte payload header
 *   image_end          one past the image's last byte (end of the payload)
 *   loader_variables   eight words at the first multiple of 32 >= image_end
 *   loader_variables_end
 *   stack_top          top of the 8 KiB boot stack
 *   model_workspace    start of the LZMA probability cells (= stack_top)
 *
 * The raw image is the one output section .image: code, message texts, the
 * .lzma file. Everything above image_end has no stored contents.
 */
#include "memory_map.h"
#include "payload_header.h"

OUTPUT_FORMAT("elf32-tradbigmips")
OUTPUT_ARCH(mips)
ENTRY(startup)

SECTIONS
{
    . = LINK_BASE;
    .image : {
        link_base = .;
        KEEP(*(.text.entry))
        *(.text .text.*)
        code_end = .;
        . = ALIGN(IMAGE_BLOCK_ALIGNMENT);
        *(.rodata .rodata.*)
        . = ALIGN(IMAGE_BLOCK_ALIGNMENT);
        payload_start = .;
        KEEP(*(.payload))
        image_end = .;
    }

    loader_variables = ALIGN(image_end, CACHE_LINE_SIZE);
    loader_variables_end = loader_variables + LOADER_VARIABLES_SIZE;
    stack_top = loader_variables_end + BOOT_STACK_SIZE;
    model_workspace = stack_top;

    /* The loader keeps no static data: its state is the loader variables. */
    .data : { *(.data .data.* .sdata .sdata.* .bss .bss.* .sbss .sbss.* COMMON) }
    ASSERT(SIZEOF(.data) == 0, "the loader must not hold static data or bss")

    /DISCARD/ : {
        *(.comment) *(.note .note.*) *(.pdr) *(.gnu.attributes)
        *(.MIPS.abiflags) *(.reginfo) *(.mdebug.*) *(.eh_frame*)
    }
}

ASSERT(startup == LINK_BASE, "startup must be the first byte of the image")
/* startup cleans the relocation span from its first line up to, not
   including, the line of the loader variables without rounding either. */
ASSERT(LINK_BASE % CACHE_LINE_SIZE == 0 && loader_variables % CACHE_LINE_SIZE == 0,
       "the relocation span must start and end on cache line boundaries")
ASSERT(image_end - payload_start >= PAYLOAD_HEADER_SIZE, "the payload must hold the whole payload header")
/* Loaded at the kernel address, the image rounded up to 32 bytes must end at
   or below the link base, since the relocation copy runs upward. */
ASSERT(loader_variables - LINK_BASE <= LINK_BASE - KERNEL_LOAD_ADDRESS,
       "the image is too large to be moved up to the link base")
