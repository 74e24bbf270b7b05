/*
 * Build constants of the memory map, shared by the link script, the
 * assembly and the C++ (the link script runs through the preprocessor).
 * Plain macros only: every includer must be able to read them.
 *
 * Everything the link fixes beyond these (payload start, image end,
 * loader variables, stack top) is a symbol of image/loader.ld.S.
 */
#ifndef IMAGE_MEMORY_MAP_H
#define IMAGE_MEMORY_MAP_H

/* Where the boot monitor loads the image, and where the kernel runs. */
#define KERNEL_LOAD_ADDRESS 0x80060000
/* Where the loader is linked and moves itself to. */
#define LINK_BASE 0x81800000
/* The message texts and the payload each start on a multiple of this. */
#define IMAGE_BLOCK_ALIGNMENT 4
/* Fixed line size of every cache operation; the geometry is never read. */
#define CACHE_LINE_SIZE 32
/* Eight 32-bit loader variables. */
#define LOADER_VARIABLES_SIZE 32
#define BOOT_STACK_SIZE 8192
/* The initial stack pointer lies this far below the stack top. */
#define STACK_POINTER_OFFSET 16

#endif
