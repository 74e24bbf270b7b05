/*
 * The operation codes of the `cache` instruction that the loader uses (the
 * instruction's op field, bits 20..16: the operation in bits 4..2, the cache
 * in bits 1..0), shared by the assembly, the C++ and the emulated board,
 * which recognises them. Plain macros only: every includer must be able to
 * read them.
 */
#ifndef BOOT_CACHE_OPS_H
#define BOOT_CACHE_OPS_H

/* Hit Writeback Invalidate, primary data cache. */
#define HIT_WRITEBACK_INV_D 0x15
/* Hit Invalidate, primary instruction cache. */
#define HIT_INVALIDATE_I 0x10

#endif
