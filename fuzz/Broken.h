#pragma once
// A broken property aborts, so that libFuzzer keeps the input that broke it.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace lumora::fuzz {

[[noreturn]] inline void broken(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] inline void broken(const char* fmt, ...)
{
    std::fputs("property broken: ", stderr);
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::fputc('\n', stderr);
    std::abort();
}

} // namespace lumora::fuzz
