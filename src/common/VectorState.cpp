/*
 * Issues vzeroupper only in x86 GCC-compatible builds and only when the running processor reports
 * AVX, checked once; other builds get an empty function.
 */
#include "common/VectorState.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>

namespace lumora {
namespace {

__attribute__((target("avx"))) void zeroUpper()
{
    _mm256_zeroupper();
}

} // namespace

void clearUpperVectorState()
{
    static const bool avx = __builtin_cpu_supports("avx");
    if (avx)
        zeroUpper();
}

} // namespace lumora
#else
namespace lumora {
void clearUpperVectorState() {}
} // namespace lumora
#endif
