/* A library for DLLCALL's tests, built twice (first.so and second.so): it answers with the name it was built
   under, the text and the handles it was given, and twice the 64-bit value made of the two halves. */
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

void kavrin_test_echo(uintptr_t instance, uintptr_t window, uint32_t valueLow, uint32_t valueHigh, char* text,
                      int64_t* result, char* output) {
    *result = (int64_t)((((uint64_t)valueHigh << 32) | valueLow) * 2u);
    snprintf(output, 4096, "%s %s %u %u", LIBRARY_NAME, text, (unsigned)instance, (unsigned)window);
}

/* A device that one process at a time may hold, as a sound card is: the lock on the file named by the text,
   taken by the first call and held until the library is unloaded. Its descriptor is opened as many a driver
   opens one, without close-on-exec. The result: 1 when this call took the device and the file was new, 2 when
   it took it and the file was there already (an earlier run made it), -1 while another holds it. */
static int device = -1;

__attribute__((destructor)) static void release_device(void) {
    if (device >= 0) close(device);
}

void kavrin_test_device(uintptr_t instance, uintptr_t window, uint32_t valueLow, uint32_t valueHigh, char* text,
                        int64_t* result, char* output) {
    (void)instance, (void)window, (void)valueLow, (void)valueHigh, (void)output;
    if (device >= 0) {
        *result = 3;
        return;
    }
    const int existed = access(text, F_OK) == 0;
    const int fd = open(text, O_RDWR | O_CREAT, 0666);
    if (fd < 0) {
        *result = -2;
        return;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        *result = -1;
        return;
    }
    device = fd;
    *result = existed ? 2 : 1;
}
