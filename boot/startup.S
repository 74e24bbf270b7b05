/*
 * startup: the entry of the raw image, its first byte.
 *
 * Entered:  by the boot monitor's jump, in kernel mode, with its four
 *           argument words in a0..a3 (passed on untouched).
 * Clobbers: t0..t3 and at for its own arithmetic, sp and ra; no other
 *           register is written, s0..s7, gp and fp among them.
 * Stack:    none exists yet: registers only.
 * Position: runs wherever the boot monitor placed the image, so control
 *           flows only by PC-relative branches up to the final jump; every
 *           address is a link-time constant or is formed from the relocation
 *           delta. The final jump goes through a register to the link
 *           address of run_main_sequence, in the relocated image.
 *
 * The steps match the README's road of one boot:
 *   1. coprocessor 0 into a known state;
 *   2. find the relocation delta; if it is not 0,
 *      copy the image word by word up to the link base and
 *      clean the caches over the copy, then sync;
 *   3. zero the eight loader variables, set sp, jump to the main sequence.
 */
#include "cache_ops.h"
#include "memory_map.h"

/* Coprocessor 0 registers, select 0. */
#define CP0_COUNT   $9
#define CP0_COMPARE $11
#define CP0_STATUS  $12
#define CP0_CAUSE   $13
#define CP0_CONFIG  $16
#define CP0_WATCHLO $18
#define CP0_WATCHHI $19

/* Status: CU0, and the low five bits KSU (4..3), ERL, EXL, IE. */
#define ST0_CU0_HI      0x1000          /* CU0 (bit 28) in the upper half */
#define ST0_KSU_ERL_EXL_IE 0x1f
/* Config: K0 field (bits 2..0); 3 = cacheable, noncoherent, write-back. */
#define CONF_K0_CLEAR   -8              /* 0xfffffff8 */
#define CONF_CM_CACHABLE_NONCOHERENT 3

/* Bytes the relocation copy moves per pass: four words, a divisor of the
   cache line, so a span of whole lines ends on a pass boundary. */
#define COPY_PASS_BYTES     16
#if CACHE_LINE_SIZE % COPY_PASS_BYTES != 0
#error "the relocation copy's pass must divide the cache line"
#endif

    .set noreorder
    .set noat
    .section .text.entry, "ax", @progbits
    .globl startup
    .type startup, @function
    .ent startup
startup:
    /* 1. Coprocessor 0: watchpoint off, Cause cleared, kernel mode with
       interrupts off and CU0 set, KSEG0 write-back, Count and Compare 0. */
    mtc0    $zero, CP0_WATCHLO
    mtc0    $zero, CP0_WATCHHI
    mtc0    $zero, CP0_CAUSE
    mfc0    $t0, CP0_STATUS
    lui     $t1, ST0_CU0_HI
    ori     $t1, $t1, ST0_KSU_ERL_EXL_IE
    or      $t0, $t0, $t1           # set CU0 and the five low bits ...
    xori    $t0, $t0, ST0_KSU_ERL_EXL_IE  # ... then clear the five
    mtc0    $t0, CP0_STATUS
    ehb                             # the Status write takes effect
    mfc0    $t0, CP0_CONFIG
    addiu   $t1, $zero, CONF_K0_CLEAR
    and     $t0, $t0, $t1
    ori     $t0, $t0, CONF_CM_CACHABLE_NONCOHERENT
    mtc0    $t0, CP0_CONFIG
    mtc0    $zero, CP0_COUNT
    mtc0    $zero, CP0_COMPARE      # also clears a pending timer interrupt
    ehb                             # the Config, Count and Compare writes take effect

    /* 2. Where do we run? ra receives the label's run-time address. */
    lui     $t0, %hi(relocation_label)
    addiu   $t0, $t0, %lo(relocation_label)
    bal     relocation_label
    nop                             # delay slot
relocation_label:
    subu    $t1, $ra, $t0           # relocation delta, modulo 2^32
    beq     $t1, $zero, zero_loader_variables
    nop                             # delay slot

    /* Relocation copy: upward, one word at a time, from the image's first
       word; the test follows the stores, so at least one pass runs. Each
       pass moves four words, one load and one store each, in order: the
       span is a whole number of 32-byte lines, so the passes end exactly
       at its end. */
    lui     $t2, %hi(link_base)     # destination
    addiu   $t2, $t2, %lo(link_base)
    addu    $t0, $t2, $t1           # source: where startup was entered
    lui     $t3, %hi(loader_variables)  # end of the relocation span
    addiu   $t3, $t3, %lo(loader_variables)
copy_words:
    lw      $t1, 0($t0)
    sw      $t1, 0($t2)
    lw      $t1, 4($t0)
    sw      $t1, 4($t2)
    lw      $t1, 8($t0)
    sw      $t1, 8($t2)
    lw      $t1, 12($t0)
    sw      $t1, 12($t2)
    addiu   $t2, $t2, COPY_PASS_BYTES
    slt     $at, $t2, $t3           # both at 0x80000000 or above: signed
    bne     $at, $zero, copy_words  # order is unsigned order there
    addiu   $t0, $t0, COPY_PASS_BYTES   # delay slot: the source follows

    /* Cache clean over the relocation span, once the whole copy is done:
       write back and invalidate each data line, invalidate each
       instruction line. The test comes before the first line. The link
       script keeps the link base and the loader variables on 32-byte
       boundaries, so neither bound needs rounding: the first line is the
       link base, the stop line the span's end, still in t3. */
    lui     $t0, %hi(link_base)     # first line
    addiu   $t0, $t0, %lo(link_base)
clean_line:
    beq     $t0, $t3, clean_done
    nop                             # delay slot
    cache   HIT_WRITEBACK_INV_D, 0($t0)
    cache   HIT_INVALIDATE_I, 0($t0)
    b       clean_line
    addiu   $t0, $t0, CACHE_LINE_SIZE   # delay slot
clean_done:
    sync

    /* 3. Zero the eight loader variables (on both paths), set the stack
       pointer and jump to the main sequence at its link address. */
zero_loader_variables:
    lui     $t0, %hi(loader_variables)
    addiu   $t0, $t0, %lo(loader_variables)
    lui     $t1, %hi(loader_variables_end)
    addiu   $t1, $t1, %lo(loader_variables_end)
zero_word:
    beq     $t0, $t1, variables_zeroed
    nop                             # delay slot
    sw      $zero, 0($t0)
    b       zero_word
    addiu   $t0, $t0, 4             # delay slot
variables_zeroed:
    lui     $sp, %hi(stack_top - STACK_POINTER_OFFSET)
    addiu   $sp, $sp, %lo(stack_top - STACK_POINTER_OFFSET)
    lui     $t0, %hi(run_main_sequence)
    addiu   $t0, $t0, %lo(run_main_sequence)
    jr      $t0                     # absolute: into the relocated image
    nop                             # delay slot
    .end startup
    .size startup, . - startup
