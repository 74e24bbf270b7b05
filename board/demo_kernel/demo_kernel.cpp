// The demo kernel: prints the four argument words it was entered with and
// whether its own bytes are intact, straight to the UART.
#include <cstdint>

#include "demo_kernel_text.hpp"
#include "platform.hpp"
#include "uart_registers.hpp"

extern "C" {
// Both from demo_kernel.ld.S: the image's first byte and one past its
// last word (the checksum).
extern const std::uint32_t demo_image_start[];
extern const std::uint32_t demo_image_end[];
}

namespace {

void put(char c) {
    while ((device_load32(uart::lsr) & uart::LSR_THR_EMPTY) == 0) {
    }
    device_store32(uart::thr, static_cast<std::uint8_t>(c));
}

void print(const char* text) {
    for (; *text != '\0'; ++text) {
        put(*text);
        if (*text == '\n') put('\r');
    }
}

void print_hex(std::uint32_t value) {
    for (int shift = 28; shift >= 0; shift -= 4) put("0123456789abcdef"[(value >> shift) & 0xf]);
}

// The link makes the words of the image sum to 0.
bool image_intact() {
    std::uint32_t sum = 0;
    for (const std::uint32_t* word = demo_image_start; word != demo_image_end; ++word) sum += *word;
    return sum == 0;
}

}  // namespace

// demo_head.S calls this with the kernel's a0..a3.
extern "C" void demo_kernel_main(std::uint32_t a0, std::uint32_t a1, std::uint32_t a2, std::uint32_t a3) {
    const std::uint32_t args[4] = {a0, a1, a2, a3};
    print(demo_kernel::args_intro);
    for (unsigned i = 0; i < 4; ++i) {
        print(demo_kernel::arg_names[i]);
        print_hex(args[i]);
    }
    print("\n");
    print(image_intact() ? demo_kernel::intact_text : demo_kernel::damaged_text);
}
