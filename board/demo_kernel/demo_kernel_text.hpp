// The texts the demo kernel prints, shared by the kernel and the tests
// (board/demo_kernel/demo_kernel_output.hpp builds the exact wire bytes).
//
// On the wire, as the loader's console does it, every LF is followed by CR:
//   "demo kernel: a0=XXXXXXXX a1=XXXXXXXX a2=XXXXXXXX a3=XXXXXXXX\n\r"
//   "demo kernel: image intact\n\r"   or   "demo kernel: image damaged\n\r"
// with each X a lower-case hexadecimal digit; then the kernel executes
// `wait` (and `wait` again if the board goes on).
#pragma once

namespace demo_kernel {

inline constexpr char args_intro[] = "demo kernel:";
// Printed before each argument word, a0 first.
inline constexpr const char* arg_names[4] = {" a0=", " a1=", " a2=", " a3="};
inline constexpr char intact_text[] = "demo kernel: image intact\n";
inline constexpr char damaged_text[] = "demo kernel: image damaged\n";
inline constexpr unsigned hex_digits = 8;

}  // namespace demo_kernel
