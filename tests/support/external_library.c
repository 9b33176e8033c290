/* A library for DLLCALL's tests, built twice (first.so and second.so): it answers with the name it was built
   under, the text and the handles it was given, and twice the 64-bit value made of the two halves. */
#include <stdint.h>
#include <stdio.h>

void kavrin_test_echo(uintptr_t instance, uintptr_t window, uint32_t valueLow, uint32_t valueHigh, char* text,
                      int64_t* result, char* output) {
    *result = (int64_t)((((uint64_t)valueHigh << 32) | valueLow) * 2u);
    snprintf(output, 4096, "%s %s %u %u", LIBRARY_NAME, text, (unsigned)instance, (unsigned)window);
}
