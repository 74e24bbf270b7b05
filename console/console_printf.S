/*
 * console_printf: the printf-style entry of the loader, o32 variadic.
 *
 * Entered:  by a call, with the format in a0, the first three argument
 *           words in a1..a3 and any further words in the caller's outgoing
 *           argument area from 16(sp) on; 0(sp)..15(sp) are the caller's
 *           home slots of a0..a3.
 * Clobbers: a1, and whatever lp_Print clobbers.
 * Stack:    no frame of its own. a1..a3 go into their home slots at 4, 8
 *           and 12(sp), so that every argument word lies in one array from
 *           4(sp) on, whatever the format needs. lp_Print is then entered
 *           by a plain jump with ra untouched and returns straight to the
 *           caller: that keeps this procedure off the deepest stack chain.
 */
    .set noreorder
    .text
    .globl console_printf
    .type console_printf, @function
    .ent console_printf
console_printf:
    sw      $a1, 4($sp)
    sw      $a2, 8($sp)
    sw      $a3, 12($sp)
    j       lp_Print                # lp_Print(format, ap)
    addiu   $a1, $sp, 4             # delay slot: ap = a1's home slot
    .end console_printf
    .size console_printf, . - console_printf
