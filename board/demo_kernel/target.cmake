# Target side of the demo kernel (included by cmake/target/CMakeLists.txt):
# demo_kernel.elf (with symbols) and demo_kernel.bin, the raw image linked at
# the kernel load address, its checksum word sealed by a second link.
set(DEMO_KERNEL_DIR "${SOURCE_ROOT}/board/demo_kernel")
add_library(demo_kernel_objects OBJECT "${DEMO_KERNEL_DIR}/demo_head.S" "${DEMO_KERNEL_DIR}/demo_kernel.cpp")
target_compile_options(demo_kernel_objects PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:${TARGET_CXX_FLAGS} -Os>
    $<$<COMPILE_LANGUAGE:ASM>:${TARGET_ARCH_FLAGS} -Wall -Werror>)
target_include_directories(demo_kernel_objects PRIVATE
    "${SOURCE_ROOT}/image" "${SOURCE_ROOT}/console" "${DEMO_KERNEL_DIR}")

preprocess_link_script(demo_kernel.ld "${DEMO_KERNEL_DIR}/demo_kernel.ld.S")
file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/demo_checksum_zero.ld" "demo_checksum_value = 0;\n")

set(DEMO_KERNEL_LINK ${CMAKE_LINKER} -EB -nostdlib -static -T demo_kernel.ld
    $<TARGET_OBJECTS:demo_kernel_objects>)
add_custom_command(
    OUTPUT demo_kernel.elf demo_kernel.bin
    COMMAND ${DEMO_KERNEL_LINK} demo_checksum_zero.ld -o demo_kernel.unsealed.elf
    COMMAND ${CMAKE_OBJCOPY} -O binary -j .image demo_kernel.unsealed.elf demo_kernel.unsealed.bin
    COMMAND ${CMAKE_COMMAND} -DIMAGE=demo_kernel.unsealed.bin -DSCRIPT=demo_checksum.ld
            -P "${DEMO_KERNEL_DIR}/seal_checksum.cmake"
    COMMAND ${DEMO_KERNEL_LINK} demo_checksum.ld -o demo_kernel.elf
    COMMAND ${CMAKE_OBJCOPY} -O binary -j .image demo_kernel.elf demo_kernel.bin
    COMMAND ${CMAKE_COMMAND} -DIMAGE=demo_kernel.bin -DVERIFY=ON -P "${DEMO_KERNEL_DIR}/seal_checksum.cmake"
    DEPENDS demo_kernel.ld $<TARGET_OBJECTS:demo_kernel_objects> "${DEMO_KERNEL_DIR}/seal_checksum.cmake"
    COMMAND_EXPAND_LISTS VERBATIM)
add_custom_target(demo_kernel ALL DEPENDS demo_kernel.elf demo_kernel.bin)
