#pragma once
// Code built for plain SSE runs several times slower on x86 while the upper
// halves of the AVX registers are left dirty by some library routine (each
// SSE instruction then waits on the stale upper half). A long numeric loop
// clears them first; elsewhere, and on other processors, this does nothing.

namespace lumora {

void clearUpperVectorState();

} // namespace lumora
