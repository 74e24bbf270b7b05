// The demo kernel's console output as bytes on the wire, for host tests.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "demo_kernel_text.hpp"

namespace demo_kernel {

// Every LF of a text is followed by CR on the wire.
inline std::string wire(const std::string& text) {
    std::string out;
    for (char c : text) {
        out.push_back(c);
        if (c == '\n') out.push_back('\r');
    }
    return out;
}

inline std::string args_line(const std::array<std::uint32_t, 4>& args) {
    std::string text = args_intro;
    for (unsigned i = 0; i < 4; ++i) {
        char digits[hex_digits + 1];
        std::snprintf(digits, sizeof digits, "%08x", args[i]);
        text += arg_names[i];
        text += digits;
    }
    return wire(text + "\n");
}

// The whole output of one run of the kernel.
inline std::string expected_output(const std::array<std::uint32_t, 4>& args, bool intact = true) {
    return args_line(args) + wire(intact ? intact_text : damaged_text);
}

}  // namespace demo_kernel
