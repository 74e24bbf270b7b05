/*
 * run_main_sequence: the frame around the main sequence, and the hand-off.
 *
 * Entered:  by startup's jump (not a call: ra holds no return address), with
 *           the boot monitor's four argument words in a0..a3 and
 *           sp = stack top - 16.
 * Clobbers: whatever prepare_kernel clobbers; at the jump to the kernel,
 *           a0..a3, s0..s7, fp, gp and sp are what they were on entry.
 * Stack:    one frame on the boot stack, released before the jump.
 *
 * Written in assembly because the hand-off must put back registers (the
 * callee-saved ones and sp) that C++ cannot name; every step of the boot
 * itself is prepare_kernel, in C++.
 *
 * The step numbers are those of the README's "One boot, step by step"
 * (1 to 3 are startup's): this frame is kept on entry, before step 4, and
 * ends step 8; prepare_kernel carries out steps 4 to 8 up to the start line.
 */
    .set noreorder

/* Frame: the callee's 16-byte argument home area, then what we keep. */
#define FRAME_A0    16
#define FRAME_S0    32
#define FRAME_FP    64
#define FRAME_GP    68
#define FRAME_SIZE  72

    .text
    .globl run_main_sequence
    .type run_main_sequence, @function
    .ent run_main_sequence
run_main_sequence:
    /* Before step 4: keep the four argument words and the registers an
       ordinary procedure preserves. */
    addiu   $sp, $sp, -FRAME_SIZE
    sw      $a0, FRAME_A0 + 0($sp)
    sw      $a1, FRAME_A0 + 4($sp)
    sw      $a2, FRAME_A0 + 8($sp)
    sw      $a3, FRAME_A0 + 12($sp)
    sw      $s0, FRAME_S0 + 0($sp)
    sw      $s1, FRAME_S0 + 4($sp)
    sw      $s2, FRAME_S0 + 8($sp)
    sw      $s3, FRAME_S0 + 12($sp)
    sw      $s4, FRAME_S0 + 16($sp)
    sw      $s5, FRAME_S0 + 20($sp)
    sw      $s6, FRAME_S0 + 24($sp)
    sw      $s7, FRAME_S0 + 28($sp)
    sw      $fp, FRAME_FP($sp)
    sw      $gp, FRAME_GP($sp)

    /* Steps 4 to 8 up to the start line: banner, header, unpacking, cache
       clean, start line. Returns the kernel's entry only on success; every
       failure halts inside. */
    jal     prepare_kernel
    nop                             # delay slot

    /* Step 8, the hand-off: everything back as the boot monitor passed it,
       then the jump into the kernel. */
    lw      $a0, FRAME_A0 + 0($sp)
    lw      $a1, FRAME_A0 + 4($sp)
    lw      $a2, FRAME_A0 + 8($sp)
    lw      $a3, FRAME_A0 + 12($sp)
    lw      $s0, FRAME_S0 + 0($sp)
    lw      $s1, FRAME_S0 + 4($sp)
    lw      $s2, FRAME_S0 + 8($sp)
    lw      $s3, FRAME_S0 + 12($sp)
    lw      $s4, FRAME_S0 + 16($sp)
    lw      $s5, FRAME_S0 + 20($sp)
    lw      $s6, FRAME_S0 + 24($sp)
    lw      $s7, FRAME_S0 + 28($sp)
    lw      $fp, FRAME_FP($sp)
    lw      $gp, FRAME_GP($sp)
    jr      $v0                     # into the kernel; nothing returns here
    addiu   $sp, $sp, FRAME_SIZE    # delay slot: sp back to its entry value
    .end run_main_sequence
    .size run_main_sequence, . - run_main_sequence
