/*
 * The demo kernel's first bytes, as a real raw kernel begins: 0x400 zero
 * bytes (each executes as `nop`), then a jump to the entry.
 *
 * Entered:  at its first byte (0x80060000) with a0..a3 from the loader or
 *           the board; nothing else is read.
 * Clobbers: everything; it never returns.
 * Stack:    its own, set up here (demo_stack_top from the link script).
 */
    .set noreorder
    .section .text.head, "ax", @progbits
    .globl demo_kernel_head
demo_kernel_head:
    .space 0x400                    # zero words: no-ops
    j       demo_entry
    nop                             # delay slot
demo_entry:
    lui     $sp, %hi(demo_stack_top)
    addiu   $sp, $sp, %lo(demo_stack_top)
    jal     demo_kernel_main        # a0..a3 passed on as they are
    nop                             # delay slot
stopped:
    wait                            # ends the board's run
    b       stopped
    nop                             # delay slot

/* The checksum word, last of the image: the link sets it so that the sum of
   all the image's 32-bit words is 0 modulo 2^32. */
    .section .checksum, "a", @progbits
    .globl demo_checksum
demo_checksum:
    .word   demo_checksum_value
