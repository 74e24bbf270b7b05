/*
 * halt: the one end of the loader that never returns.
 * Entered by a call from C++ (a0..a3 ignored); clobbers nothing; needs no
 * stack. A branch to itself with interrupts off, as startup left them: only
 * a reset leaves it.
 */
    .set noreorder
    .section .text.halt, "ax", @progbits
    .globl halt
    .type halt, @function
    .ent halt
halt:
1:  b 1b
    nop                         # delay slot
    .end halt
    .size halt, . - halt
