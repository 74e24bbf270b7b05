/*
 * The size of the payload header, for the link script's check as well as
 * the C++ (payload_header.hpp, which lays out its fields). Plain macros
 * only: every includer must be able to read them.
 */
#ifndef IMAGE_PAYLOAD_HEADER_H
#define IMAGE_PAYLOAD_HEADER_H

/* Properties byte, 32-bit dictionary size, 64-bit uncompressed size. */
#define PAYLOAD_HEADER_SIZE 13

#endif
