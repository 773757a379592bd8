// Marks a type that borrows memory it does not own, so that clang's lifetime analysis warns when
// one is made from a temporary. GCC does not know the attribute and would warn about it.
#pragma once

#if defined(__clang__)
#define BRISK_GSL_POINTER [[gsl::Pointer]]
#else
#define BRISK_GSL_POINTER
#endif
