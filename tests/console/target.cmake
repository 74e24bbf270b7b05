# Target side of the console tests (included by cmake/target/CMakeLists.txt).

# The objects of the loader as this build made them, for the stack bound
# test (stale objects of deleted sources stay out of it).
file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/loader_objects.list"
     CONTENT "$<JOIN:$<TARGET_OBJECTS:loader_objects>,\n>\n")

# The console probe: probe_start.S and probe_main.cpp linked with the very
# console objects of the loader (and its halt) at the kernel load address,
# as an ELF with one loadable segment and as the raw bytes of that segment.
set(CONSOLE_TEST_DIR "${SOURCE_ROOT}/tests/console")
add_library(console_probe_objects OBJECT
    "${CONSOLE_TEST_DIR}/probe_start.S" "${CONSOLE_TEST_DIR}/probe_main.cpp")
target_compile_options(console_probe_objects PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:${TARGET_CXX_FLAGS} -Os>
    $<$<COMPILE_LANGUAGE:ASM>:${TARGET_ARCH_FLAGS} -Wall -Werror>)
target_include_directories(console_probe_objects PRIVATE
    "${SOURCE_ROOT}/image" "${SOURCE_ROOT}/console")

preprocess_link_script(console_probe.ld "${CONSOLE_TEST_DIR}/probe.ld.S")

set(CONSOLE_PROBE_LOADER_OBJECTS
    "$<FILTER:$<TARGET_OBJECTS:loader_objects>,INCLUDE,/console/|/halt\\.S\\.(o|obj)$>")
add_custom_command(
    OUTPUT console_probe.elf console_probe.bin
    COMMAND ${CMAKE_LINKER} -EB -nostdlib -static -T console_probe.ld -o console_probe.elf
            $<TARGET_OBJECTS:console_probe_objects> ${CONSOLE_PROBE_LOADER_OBJECTS}
    COMMAND ${CMAKE_OBJCOPY} -O binary console_probe.elf console_probe.bin
    DEPENDS console_probe.ld $<TARGET_OBJECTS:console_probe_objects> ${CONSOLE_PROBE_LOADER_OBJECTS}
    COMMAND_EXPAND_LISTS VERBATIM)
add_custom_target(console_probe ALL DEPENDS console_probe.elf console_probe.bin)
