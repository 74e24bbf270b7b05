# Works out the demo kernel's checksum word: the value that makes the sum of
# the image's 32-bit big-endian words 0 modulo 2^32, given an image whose
# last word (the checksum) is 0.
#   cmake -DIMAGE=unsealed.bin -DSCRIPT=out.ld -P seal_checksum.cmake
#     writes the link script line "demo_checksum_value = 0x...;"
#   cmake -DIMAGE=sealed.bin -DVERIFY=ON -P seal_checksum.cmake
#     fails unless the words sum to 0
file(READ "${IMAGE}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR remainder "${digits} % 8")
if(digits EQUAL 0 OR NOT remainder EQUAL 0)
  message(FATAL_ERROR "${IMAGE}: not a whole number of 32-bit words")
endif()
set(sum 0)
set(at 0)
while(at LESS digits)
  string(SUBSTRING "${hex}" ${at} 8 word)
  math(EXPR sum "(${sum} + 0x${word}) & 0xFFFFFFFF")
  math(EXPR at "${at} + 8")
endwhile()
if(VERIFY)
  if(NOT sum EQUAL 0)
    message(FATAL_ERROR "${IMAGE}: the words sum to ${sum}, not 0")
  endif()
  return()
endif()
math(EXPR last "${digits} - 8")
string(SUBSTRING "${hex}" ${last} 8 last_word)
if(NOT last_word STREQUAL "00000000")
  message(FATAL_ERROR "${IMAGE}: the checksum word is not 0 before sealing")
endif()
math(EXPR value "(0x100000000 - ${sum}) & 0xFFFFFFFF" OUTPUT_FORMAT HEXADECIMAL)
file(WRITE "${SCRIPT}" "demo_checksum_value = ${value};\n")
